// An exFAT file system in a file, mounted through a loop device and FUSE where the machine
// allows it (root, mkfs.exfat, losetup, mount.exfat-fuse): the folders of a USB disk or of a
// game folder on a Windows partition, which ignore modes and show every file as the mount's
// owner.
#pragma once

#include <filesystem>
#include <string>

namespace tolvaren::testing {

class ExfatMount {
 public:
  // Mounts on `scratch`/mnt while the object lives.
  explicit ExfatMount(const std::filesystem::path& scratch);
  ~ExfatMount();
  ExfatMount(const ExfatMount&) = delete;
  ExfatMount& operator=(const ExfatMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why nothing is mounted.
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return mount_; }

 private:
  std::filesystem::path mount_;
  std::string loop_, why_;
  bool mounted_ = false;
};

// A shell command's standard output without its last newlines; "" when the command fails.
std::string commandOutput(const std::string& command);

}  // namespace tolvaren::testing

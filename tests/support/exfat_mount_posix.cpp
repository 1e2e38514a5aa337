/*
 * Builds an exFAT image, attaches it to a loop device and mounts that through FUSE, one step after
 * another in the constructor. A missing tool or a failing command puts its reason in why_ and ends
 * the attempt without throwing, so mounted() has to be checked before the folder is used. The
 * destructor undoes the steps that took effect, as loop_ and mounted_ record them.
 */
#include "exfat_mount.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"

namespace tolvaren::testing {

namespace fs = std::filesystem;

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    // A command can print something and still fail; that output is dropped.
    if (::pclose(p) != 0) out.clear();
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

ExfatMount::ExfatMount(const fs::path& scratch) : mount_(scratch / "mnt") {
  if (::geteuid() != 0) {
    why_ = "a loop device needs root";
    return;
  }
  for (const char* tool : {"mkfs.exfat", "losetup", "mount.exfat-fuse"}) {
    if (commandOutput(std::string("command -v ") + tool).empty()) {
      why_ = std::string(tool) + " is not installed";
      return;
    }
  }
  const fs::path image = scratch / "exfat.img";
  fs::create_directories(mount_);
  writeFile(image, "");
  // mkfs.exfat takes the size from the file, so it is extended first: 16 << 20 bytes are 16 MiB.
  fs::resize_file(image, 16 << 20);
  if (std::system(("mkfs.exfat " + image.string() + " >/dev/null 2>&1").c_str()) != 0) {
    why_ = "mkfs.exfat failed";
    return;
  }
  loop_ = commandOutput("losetup -f --show " + image.string() + " 2>/dev/null");
  if (loop_.empty()) {
    why_ = "no loop device";
    return;
  }
  if (std::system(
          ("mount.exfat-fuse " + loop_ + " " + mount_.string() + " >/dev/null 2>&1").c_str()) !=
      0) {
    why_ = "FUSE refused the mount";
    return;
  }
  mounted_ = true;
}

ExfatMount::~ExfatMount() {
  // The mount uses the loop device, so it has to go before the device is detached.
  if (mounted_) (void)std::system(("umount " + mount_.string()).c_str());
  if (!loop_.empty()) (void)std::system(("losetup -d " + loop_).c_str());
}

}  // namespace tolvaren::testing

// The update run's address rule for client files.
#pragma once

#include <string>

namespace tolvaren {

// The address of a manifest entry without its own "url": the server file base when it is a
// web address ("http..."), else the manifest's base, then one '/', then the path as written.
std::string buildFileURL(const std::string& manifestBase, const std::string& manifestPath,
                         const std::string& serverFileBase);

}  // namespace tolvaren

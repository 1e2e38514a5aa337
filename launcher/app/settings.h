// The build-time settings, handed to App by main (tests construct their own).
#pragma once

#include <string>

#include "build_settings.h"

namespace tolvaren {

struct Settings {
  std::string IPConnect = build::kIPConnect;    // game web server origin, no trailing '/'
  std::string ClientPath = build::kClientPath;  // client executable base name, without ".exe"
  // The most a status or news query may take in all, so that a server that accepts and never
  // answers shows as unreachable instead of keeping its last answer on screen.
  long QueryTimeoutMs = build::kQueryTimeoutSeconds * 1000;
  // The minisign public keys that sign the update manifest: one, or the current and the next
  // separated by a comma; empty: manifests are taken unsigned.
  std::string UpdatePublicKey = build::kUpdatePublicKey;
};

}  // namespace tolvaren

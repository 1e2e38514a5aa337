// The build-time settings, handed to App by main (tests construct their own).
#pragma once

#include <cstdint>
#include <string>

#include "build_settings.h"
#include "update/retry.h"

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
  // How long an update's request may go without a byte from its server (before the reply or
  // inside it) before the run ends with an error: a slow link pauses for seconds, a stalled
  // server for ever.
  long StallTimeoutMs = build::kStallTimeoutSeconds * 1000;
  // The most an update's downloads take of the line, in bytes a second; 0: no limit. Set by
  // --max-download-rate or TOLVAREN_MAX_DOWNLOAD_RATE.
  int64_t MaxDownloadBytesPerSecond = 0;
  // The pauses between an update's tries after a short drop or a busy server.
  RetryPolicy Retry = retryPolicyOfMs(build::kRetryPausesMs);
};

}  // namespace tolvaren

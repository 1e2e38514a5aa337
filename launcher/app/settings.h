// The two build-time settings, handed to App by main (tests construct their own).
#pragma once

#include <string>

#include "build_settings.h"

namespace tolvaren {

struct Settings {
  std::string IPConnect = build::kIPConnect;    // game web server origin, no trailing '/'
  std::string ClientPath = build::kClientPath;  // client executable base name, without ".exe"
};

}  // namespace tolvaren

// The start-up and closing lines every entry point writes to the debug log.
#pragma once

#include "app/settings.h"
#include "local/log.h"

namespace tolvaren {

inline constexpr const char* kClosingLine = debuglog::kClosingLine;

// Opens the debug log where the build's layout keeps it (layout.h) and writes the banner, the
// working directory and the settings line.
void openLogAndAnnounce(const Settings& settings);
// Writes the closing line and closes the log file.
void announceClosingAndCloseLog();

}  // namespace tolvaren

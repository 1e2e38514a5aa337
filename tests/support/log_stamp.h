// The debug log's line stamp, "YYYY/MM/DD hh:mm:ss ", as tests read it.
#pragma once

#include <string>
#include <string_view>

namespace tolvaren::testing {

inline bool hasLogStamp(std::string_view line) {
  constexpr std::string_view kShape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool ok = kShape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == kShape[i];
    if (!ok) return false;
  }
  return true;
}

// The entry without its stamp; a line without one stays as it is.
inline std::string withoutLogStamp(std::string_view line) {
  return std::string(hasLogStamp(line) ? line.substr(20) : line);
}

}  // namespace tolvaren::testing

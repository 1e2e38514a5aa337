// A transfer rate as a person writes it on a command line: "800k", "5M", "1.5M" or "0".
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace tolvaren {

// Bytes per second: a number, whole or with a decimal point, optionally followed by k, M or G
// (1024, 1024², 1024³, as curl's --limit-rate counts; either case); 0: no limit. The error
// names the text as given.
Result<int64_t> parseByteRate(std::string_view text);

}  // namespace tolvaren

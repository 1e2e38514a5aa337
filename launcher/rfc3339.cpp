/*
 * Parsing returns an error for every input, and formatting gives one fixed text.
 */
#include "rfc3339.h"

namespace tolvaren {

Result<DateTime> parseRFC3339(std::string_view) { return Error("not implemented"); }
std::string formatRFC3339(const DateTime&) { return "0001-01-01T00:00:00Z"; }

}  // namespace tolvaren

#include "base/json_out.h"

#include <cmath>

namespace tolvaren {

Json jsonNumber(double value) {
  // Whole numbers go out without a fraction part; others in the serialiser's shortest
  // round-trip form.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
    return Json(static_cast<int64_t>(value));
  return Json(value);
}

std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace tolvaren

// Base64 (RFC 4648, the standard alphabet with padding).
#pragma once

#include <string>
#include <string_view>

namespace tolvaren {

std::string base64Encode(std::string_view bytes);

}  // namespace tolvaren

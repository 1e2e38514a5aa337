// printf-style formatting into std::string (g++ 12 has no <format>).
#pragma once

#include <cstdarg>
#include <string>

namespace tolvaren {

std::string strformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrformat(const char* fmt, va_list args);

// An Error whose text is formed from a printf-style format.
class Error;
Error errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tolvaren

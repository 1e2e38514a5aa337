// printf-style formatting into std::string (g++ 12 has no <format>). The C99 printf on every
// platform: the Windows build takes mingw-w64's own (the build sets TOLVAREN_PRINTF to
// gnu_printf and asks for it), since the system's knows no %zu or %lld.
#pragma once

#ifndef TOLVAREN_PRINTF
#define TOLVAREN_PRINTF printf
#endif

#include <cstdarg>
#include <string>

namespace tolvaren {

std::string strformat(const char* fmt, ...) __attribute__((format(TOLVAREN_PRINTF, 1, 2)));
std::string vstrformat(const char* fmt, va_list args);

// An Error whose text is formed from a printf-style format.
class Error;
Error errorf(const char* fmt, ...) __attribute__((format(TOLVAREN_PRINTF, 1, 2)));

}  // namespace tolvaren

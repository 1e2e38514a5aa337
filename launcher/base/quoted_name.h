// Names from outside (manifest paths, local paths made from them, addresses) as errors, status
// lines and console lines quote them: a manifest that lists a path of megabytes must not make
// a text of megabytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvaren {

// Longer than any name a client really uses: such names read byte for byte, as they always did.
inline constexpr size_t kQuotedNameLimit = 1024;

// The length of the longest start of `text` of at most `limit` bytes that ends where a
// character ends (an invalid byte counts as a character of its own).
size_t utf8CutLength(std::string_view text, size_t limit);

// `name` as it is up to kQuotedNameLimit bytes; past that, as quotedPrefix (base/utf8.h) cuts
// outside text: the start up to the limit, then "... (N bytes)".
std::string quotedName(std::string_view name);

}  // namespace tolvaren

// UTF-8 validity: text from servers that send other encodings is repaired, never refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvaren {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when its first byte does not
// begin one (overlong forms, surrogates and code points above U+10FFFF are invalid).
size_t validUtf8SequenceLength(std::string_view s);
// Whether `s` is the beginning of a valid sequence that was cut short.
bool isIncompleteUtf8Sequence(std::string_view s);
// Bytes that are not valid UTF-8 become U+FFFD, one per offending byte.
std::string sanitizeUtf8(std::string_view text);

}  // namespace tolvaren

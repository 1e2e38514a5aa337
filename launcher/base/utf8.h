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
// Appends one code point (at most U+10FFFF, not a surrogate) in UTF-8.
void appendUtf8(std::string& out, char32_t c);
// Bytes that are not valid UTF-8 become U+FFFD, one per offending byte.
std::string sanitizeUtf8(std::string_view text);

// Control characters (below U+0020, and DEL) as "\xNN", so that outside text written to a terminal
// or a log cannot move the cursor, clear the screen or start a line of its own.
std::string escapeControls(std::string_view text);

// Outside text as an error or a log line quotes it: valid UTF-8 with control characters
// escaped, at most `limit` bytes of it cut where a character ends, followed by "... (N bytes)"
// when it was longer. A server that sends a
// token of megabytes must not make an error text of megabytes.
inline constexpr size_t kQuotedTextLimit = 100;
std::string quotedPrefix(std::string_view text, size_t limit = kQuotedTextLimit);

}  // namespace tolvaren

/*
 * Shortens overlong names for messages: one within the limit is copied unchanged, a longer one
 * goes through quotedPrefix, which also repairs and escapes it.
 */
#include "base/quoted_name.h"

#include "base/utf8.h"

namespace tolvaren {

size_t utf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t end = 0;
  while (end < limit) {
    const size_t n = validUtf8SequenceLength(text.substr(end));
    const size_t step = n == 0 ? 1 : n;
    // With limit 4, a two-byte character starting at 3 is left out, giving 3.
    if (end + step > limit) break;
    end += step;
  }
  return end;
}

std::string quotedName(std::string_view name) {
  if (name.size() <= kQuotedNameLimit) return std::string(name);
  return quotedPrefix(name, kQuotedNameLimit);
}

}  // namespace tolvaren

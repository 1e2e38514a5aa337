/*
 * Decides what is valid UTF-8 and builds the repairing and cutting of outside text on that. The
 * lead byte gives a sequence its length and the range of its second byte, and both validity tests
 * then run the same check over the bytes that follow. Repair and cut step through the text by
 * whole characters, or by a single byte where no valid one starts.
 */
#include "base/utf8.h"

namespace tolvaren {
namespace {

struct Lead {
  size_t length;         // 0: not a lead byte
  unsigned char lo, hi;  // allowed range of the second byte
};

Lead lead(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  // Starting at 0xA0 shuts out overlong forms: E0 80 80 would spell U+0000 in three bytes.
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  // A second byte above 0x9F would make a surrogate: ED A0 80 is U+D800.
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes of `s` (at most the sequence's length) are a valid start of a sequence.
size_t validPrefix(std::string_view s, const Lead& l) {
  size_t i = 1;
  for (; i < l.length && i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte narrows the second byte only; later ones may be anything from 0x80 to 0xBF.
    const unsigned char lo = i == 1 ? l.lo : 0x80, hi = i == 1 ? l.hi : 0xBF;
    if (c < lo || c > hi) break;
  }
  return i;
}

}  // namespace

size_t validUtf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const Lead l = lead(static_cast<unsigned char>(s[0]));
  if (l.length <= 1) return l.length;
  return validPrefix(s, l) == l.length ? l.length : 0;
}

bool isIncompleteUtf8Sequence(std::string_view s) {
  if (s.empty()) return false;
  const Lead l = lead(static_cast<unsigned char>(s[0]));
  // E2 82 is incomplete (length 3 against 2 bytes, both fitting); E2 41 is not, because the check
  // stops after one byte.
  return l.length > s.size() && validPrefix(s, l) == s.size();
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC becomes E2 82 AC: its top 4 bits, then 6 and 6.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t n = validUtf8SequenceLength(text);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    }
  }
  return out;
}

std::string quotedPrefix(std::string_view text, size_t limit) {
  if (text.size() <= limit) return escapeControls(sanitizeUtf8(text));
  size_t end = 0;
  while (end < limit) {
    const size_t n = validUtf8SequenceLength(text.substr(end));
    const size_t step = n == 0 ? 1 : n;  // an invalid byte becomes one U+FFFD
    if (end + step > limit) break;
    end += step;
  }
  // The limit counts input bytes, so repair and escaping can make the quoted text longer; the
  // number given is the full input size.
  return escapeControls(sanitizeUtf8(text.substr(0, end))) + "... (" + std::to_string(text.size()) +
         " bytes)";
}

std::string escapeControls(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of multi-byte characters are 0x80 or above, so they pass unchanged.
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tolvaren

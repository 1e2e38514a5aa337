// Strict decoding of JSON replies into records. A document is read through nlohmann-json's
// SAX interface into a small tree that keeps every member in document order (duplicates
// included) and tells an integer literal from a fraction or an exponent form; the record
// decoders then walk it with the helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tolvaren::jsondecode {

struct Node {
  // Declared, not implied: clang with libstdc++ (the fuzz build) cannot otherwise tell that
  // this recursive type is default-constructible.
  Node() = default;
  enum class Kind { Null, Bool, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsignedInteger = 0;
  std::string text;  // a string's value, or a number's literal as written
  std::vector<Node> items;
  std::vector<std::pair<std::string, Node>> members;

  bool isNull() const { return kind == Kind::Null; }
};

// Receives a document's values in document order: scalars whole, containers as their start,
// keys and end. Returning false stops the parse; `error` then says why.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  virtual bool scalar(Node&& node) = 0;  // null, bool, number (with its literal) or string
  virtual bool startContainer(Node::Kind kind) = 0;  // Object or Array
  virtual bool key(std::string&& key) = 0;
  virtual bool endContainer() = 0;
  std::string error;
};

// Exactly one JSON value with optional white space around it. A byte-order mark, anything
// after the value, malformed JSON and an empty body fail. Bytes that are not UTF-8 are read
// as U+FFFD.
Result<Node> parseDocument(std::string_view body);

// The first JSON value of the stream; white space may precede it, a byte-order mark may not,
// and nothing after it is read beyond what the parser needs to end the value. A document of
// more than `maxValues` values (each array element, member and scalar counts) is refused,
// which bounds the tree's memory whatever the text's size.
Result<Node> parseFirstValue(std::istream& in, size_t maxValues = SIZE_MAX);

// The same reading of the first value, handed to `sink` as it is parsed instead of built into
// a tree. Fails with the parser's error, or with the sink's when it stops the parse.
Status streamFirstValue(std::istream& in, ValueSink& sink);

// "object", "array", "string", "number", "bool" or "null", as an error names a JSON value.
std::string describe(const Node& node);

// Whether a key names a member: equal, or equal without regard to letter case.
bool keyFoldEquals(std::string_view key, std::string_view name);
// The index of the member a key names: the exact match first, then a case-insensitive one;
// -1 for a key that names none.
int matchKey(std::string_view key, const std::vector<std::string_view>& names);

// Member readers: null leaves `out` as it is; a value of another type is an error that
// names `where` (for example "FileEntry.size").
Status readText(const Node& node, std::string& out, std::string_view where);
Status readBool(const Node& node, bool& out, std::string_view where);
// An integer literal within the signed 64-bit range: no fraction, no exponent, no quotes.
Status readInt64(const Node& node, int64_t& out, std::string_view where);
// An integer literal from 0 to 255.
Status readUint8(const Node& node, uint8_t& out, std::string_view where);

Error typeError(const Node& node, std::string_view where, std::string_view type);

// A stream buffer over another one that hands on its bytes with every byte that does not
// begin a valid UTF-8 sequence replaced by U+FFFD. Sequences split across reads are kept
// whole.
class Utf8SanitizingBuf : public std::streambuf {
 public:
  explicit Utf8SanitizingBuf(std::streambuf* source) : source_(source) {}

 protected:
  int_type underflow() override;

 private:
  std::streambuf* source_;
  std::string pending_;  // raw bytes not yet handed on (an incomplete sequence)
  std::string out_;
  bool sourceDone_ = false;
};

}  // namespace tolvaren::jsondecode

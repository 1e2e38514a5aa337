/*
 * Decodes JSON strictly: text is first sanitised to valid UTF-8, then nlohmann-json's parser fires
 * SAX events at SaxAdapter, which turns them into Nodes for a ValueSink. TreeBuilder is the sink
 * that assembles the tree for parseDocument and parseFirstValue, while streamFirstValue feeds a
 * caller's own sink. A callback that returns false stops the parse, and runParser then reports
 * why. The read functions check a Node's kind and range and write the out value only on success,
 * so a null or refused member keeps what it held. Utf8SanitizingBuf does the sanitising piece by
 * piece for streams.
 */
#include "base/json_decode.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "base/strformat.h"
#include "base/utf8.h"

namespace tolvaren::jsondecode {
namespace {

using nlohmann::json;

// Deeper documents are refused so that no walk over the tree can exhaust the stack.
constexpr size_t kMaxDepth = 10000;

// Turns nlohmann-json's SAX events into ValueSink calls: scalars as nodes that keep their
// literal, a depth limit, and parse errors in the decoder's wording.
class SaxAdapter final : public nlohmann::json_sax<json> {
 public:
  explicit SaxAdapter(ValueSink& sink) : sink_(sink) {}
  std::string error;

  bool null() override { return sink_.scalar(Node{}); }
  bool boolean(bool v) override {
    Node n;
    n.kind = Node::Kind::Bool;
    n.boolean = v;
    return sink_.scalar(std::move(n));
  }
  // The parser reports a literal here only when it has a minus sign; other integers that fit
  // arrive as number_unsigned.
  bool number_integer(number_integer_t v) override {
    Node n;
    n.kind = Node::Kind::Integer;
    n.integer = v;
    n.text = std::to_string(v);
    return sink_.scalar(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Node n;
    n.kind = Node::Kind::Unsigned;
    n.unsignedInteger = v;
    n.text = std::to_string(v);
    return sink_.scalar(std::move(n));
  }
  // An integer literal too large for 64 bits also arrives here, as do fractions and exponent
  // forms. The double is dropped and the literal kept, so the integer readers refuse the value
  // while an error can still quote it.
  bool number_float(number_float_t, const string_t& raw) override {
    Node n;
    n.kind = Node::Kind::Float;
    n.text = raw;
    return sink_.scalar(std::move(n));
  }
  bool string(string_t& v) override {
    Node n;
    n.kind = Node::Kind::String;
    n.text = std::move(v);
    return sink_.scalar(std::move(n));
  }
  bool binary(binary_t&) override { return sink_.scalar(Node{}); }
  bool start_object(std::size_t) override { return open(Node::Kind::Object); }
  bool key(string_t& k) override { return sink_.key(std::move(k)); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    // "[json.exception.parse_error.101] parse error at ..." -> "json: parse error at ..."
    if (const auto close = what.find("] ");
        what.rfind("[json.exception.", 0) == 0 && close != std::string::npos)
      what = what.substr(close + 2);
    // The parser quotes the token it stopped at ("last read: '...'", "parsing '...'"), which
    // a server can make megabytes long.
    if (const size_t open = what.find('\''), close = what.rfind('\'');
        open != std::string::npos && close > open) {
      what = what.substr(0, open + 1) +
             quotedPrefix(std::string_view(what).substr(open + 1, close - open - 1)) +
             what.substr(close);
    }
    error = "json: " + what;
    return false;
  }

 private:
  bool open(Node::Kind kind) {
    // Checked before counting, so 10000 nested containers pass and the next one is refused.
    if (depth_ >= kMaxDepth) {
      error = "json: exceeded max depth";
      return false;
    }
    ++depth_;
    return sink_.startContainer(kind);
  }
  bool close() {
    --depth_;
    return sink_.endContainer();
  }

  ValueSink& sink_;
  size_t depth_ = 0;
};

// Builds the tree of a document, refusing more than a number of values.
class TreeBuilder final : public ValueSink {
 public:
  explicit TreeBuilder(size_t maxValues = SIZE_MAX)
      : maxValues_(maxValues), valuesLeft_(maxValues) {}
  Node root;

  bool scalar(Node&& node) override {
    if (!counted()) return false;
    placeNode(std::move(node));
    return true;
  }
  bool startContainer(Node::Kind kind) override {
    // The container counts itself before its contents: with a limit of 2, [1,2] is refused at the
    // second number.
    if (!counted()) return false;
    Node n;
    n.kind = kind;
    stack_.push_back(placeNode(std::move(n)));
    return true;
  }
  bool key(std::string&& k) override {
    key_ = std::move(k);
    return true;
  }
  bool endContainer() override {
    // Only now may the parent take another element, which can move this container in memory.
    stack_.pop_back();
    return true;
  }

 private:
  bool counted() {
    if (valuesLeft_ == 0) {
      error = strformat(
          "json: the document holds more than %zu values, the most the launcher reads", maxValues_);
      return false;
    }
    --valuesLeft_;
    return true;
  }
  Node* placeNode(Node&& n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::Array) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    // key() came just before this value, so key_ holds its name; a repeated name is appended as
    // one more member.
    parent->members.emplace_back(std::move(key_), std::move(n));
    return &parent->members.back().second;
  }

  std::vector<Node*> stack_;  // open containers; a parent never grows while a child is open
  std::string key_;
  size_t maxValues_, valuesLeft_;
};

const std::string_view kBOM = "\xEF\xBB\xBF";
const char* const kBOMError = "json: invalid character 'ï' looking for beginning of value";

// With `strict` false the parser stops at the end of the first value and leaves what follows
// unchecked.
template <class Input>
Status runParser(Input&& input, ValueSink& sink, bool strict) {
  SaxAdapter adapter(sink);
  if (json::sax_parse(std::forward<Input>(input), &adapter, json::input_format_t::json, strict))
    return {};
  // Parse and depth errors sit in the adapter; when the sink stopped the parse, the adapter's
  // error is empty and the sink's is used.
  if (!adapter.error.empty()) return Error(adapter.error);
  return Error(sink.error.empty() ? "json: malformed document" : sink.error);
}

}  // namespace

Result<Node> parseDocument(std::string_view body) {
  // Compared on the raw bytes, since a byte-order mark is valid UTF-8 and would pass through the
  // sanitiser.
  if (body.substr(0, 3) == kBOM) return Error(kBOMError);
  const std::string clean = sanitizeUtf8(body);
  TreeBuilder builder;
  if (Status s = runParser(clean, builder, true); !s) return s.error();
  return std::move(builder.root);
}

// `buf` reads ahead in chunks and is gone on return, so `in` may then stand past the value's end
// and cannot be read on for what follows it.
Status streamFirstValue(std::istream& in, ValueSink& sink) {
  Utf8SanitizingBuf buf(in.rdbuf());
  std::istream clean(&buf);
  // The sanitiser hands on whole sequences only, so a leading EF is followed by two more bytes.
  if (clean.peek() == 0xEF && buf.in_avail() >= 3) {
    char head[3];
    buf.sgetn(head, 3);
    if (std::string_view(head, 3) == kBOM) return Error(kBOMError);
    // No JSON value starts with EF, so this parse must fail; it runs only for the parser's
    // wording, and its tree is dropped.
    TreeBuilder none;
    Status s = runParser(std::string_view(head, 3), none, false);
    return Error(s ? "json: invalid character looking for beginning of value" : s.error().text());
  }
  return runParser(clean, sink, false);
}

Result<Node> parseFirstValue(std::istream& in, size_t maxValues) {
  TreeBuilder builder(maxValues);
  if (Status s = streamFirstValue(in, builder); !s) return s.error();
  return std::move(builder.root);
}

std::string describe(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return "null";
    case Node::Kind::Bool:
      return "bool";
    case Node::Kind::Integer:
    case Node::Kind::Unsigned:
    case Node::Kind::Float:
      return "number " + quotedPrefix(node.text);
    case Node::Kind::String:
      return "string";
    case Node::Kind::Array:
      return "array";
    case Node::Kind::Object:
      return "object";
  }
  return "value";
}

namespace {

// ASCII letters compare without case; so do the two non-ASCII letters whose simple case
// folding reaches an ASCII one (KELVIN SIGN ~ k, LATIN SMALL LETTER LONG S ~ s).
char32_t nextFolded(std::string_view& s) {
  // `s` must not be empty; keyFoldEquals checks both sides before each step.
  const auto c = static_cast<unsigned char>(s[0]);
  if (s.substr(0, 3) == "\xE2\x84\xAA") {
    s.remove_prefix(3);
    return U'k';
  }
  if (s.substr(0, 2) == "\xC5\xBF") {
    s.remove_prefix(2);
    return U's';
  }
  s.remove_prefix(1);
  return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

}  // namespace

bool keyFoldEquals(std::string_view key, std::string_view name) {
  // Each pass takes one letter from both sides, which may be three bytes on one and one byte on
  // the other, so the lengths cannot be compared up front.
  while (!key.empty() && !name.empty()) {
    if (nextFolded(key) != nextFolded(name)) return false;
  }
  return key.empty() && name.empty();
}

int matchKey(std::string_view key, const std::vector<std::string_view>& names) {
  // A full pass for an exact match comes first, so with the names "ID" and "id" the key "id" gives
  // 1, not 0.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == key) return static_cast<int>(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (keyFoldEquals(key, names[i])) return static_cast<int>(i);
  return -1;
}

// The views need not end in a zero byte, hence the explicit lengths. A string in place of a size
// gives "json: cannot unmarshal string into FileEntry.size of type int64".
Error typeError(const Node& node, std::string_view where, std::string_view type) {
  return Error(strformat("json: cannot unmarshal %s into %.*s of type %.*s", describe(node).c_str(),
                         static_cast<int>(where.size()), where.data(),
                         static_cast<int>(type.size()), type.data()));
}

Status readText(const Node& node, std::string& out, std::string_view where) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::String) return typeError(node, where, "string");
  out = node.text;
  return {};
}

Status readBool(const Node& node, bool& out, std::string_view where) {
  if (node.isNull()) return {};
  if (node.kind != Node::Kind::Bool) return typeError(node, where, "bool");
  out = node.boolean;
  return {};
}

Status readInt64(const Node& node, int64_t& out, std::string_view where) {
  if (node.isNull()) return {};
  if (node.kind == Node::Kind::Integer) {
    out = node.integer;
    return {};
  }
  // Literals without a minus sign come as Unsigned, so the upper bound is checked before the cast:
  // 9223372036854775808 is refused instead of turning negative.
  if (node.kind == Node::Kind::Unsigned &&
      node.unsignedInteger <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    out = static_cast<int64_t>(node.unsignedInteger);
    return {};
  }
  return typeError(node, where, "int64");
}

Status readUint8(const Node& node, uint8_t& out, std::string_view where) {
  if (node.isNull()) return {};
  if (node.kind == Node::Kind::Unsigned && node.unsignedInteger <= 255) {
    out = static_cast<uint8_t>(node.unsignedInteger);
    return {};
  }
  // From the parser only literals with a minus sign come as Integer, so of this range just -0
  // passes.
  if (node.kind == Node::Kind::Integer && node.integer >= 0 && node.integer <= 255) {
    out = static_cast<uint8_t>(node.integer);
    return {};
  }
  return typeError(node, where, "uint8");
}

Utf8SanitizingBuf::int_type Utf8SanitizingBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  out_.clear();
  while (out_.empty()) {
    if (!sourceDone_) {
      // Take only what the source already holds (one chunk), so that a stalled sender after
      // the end of the value does not block the reader.
      if (traits_type::eq_int_type(source_->sgetc(), traits_type::eof())) {
        sourceDone_ = true;
      } else {
        // in_avail() may be 0 or less though a byte is there, so at least one is asked for; the
        // count from sgetn then trims the buffer.
        const std::streamsize n = source_->in_avail();
        const size_t old = pending_.size();
        pending_.resize(old + static_cast<size_t>(n > 0 ? n : 1));
        pending_.resize(old +
                        static_cast<size_t>(source_->sgetn(pending_.data() + old, n > 0 ? n : 1)));
      }
    }
    std::string_view rest = pending_;
    while (!rest.empty()) {
      // With 61 E2 82 pending, 61 goes out and E2 82 waits; if AC follows, the euro sign goes out
      // whole, and if the source ends instead, each of the two bytes becomes U+FFFD.
      const size_t len = validUtf8SequenceLength(rest);
      if (len > 0) {
        out_.append(rest.substr(0, len));
        rest.remove_prefix(len);
      } else if (!sourceDone_ && isIncompleteUtf8Sequence(rest)) {
        break;  // the rest of this sequence is still to come
      } else {
        out_ += "\xEF\xBF\xBD";
        rest.remove_prefix(1);
      }
    }
    pending_.erase(0, pending_.size() - rest.size());
    if (sourceDone_ && pending_.empty() && out_.empty()) return traits_type::eof();
  }
  // The get area points into out_, so out_ may change only once it is used up, as the first check
  // ensures.
  setg(out_.data(), out_.data(), out_.data() + out_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace tolvaren::jsondecode

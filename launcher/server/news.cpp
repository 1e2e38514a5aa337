#include "server/news.h"

#include <streambuf>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_decode.h"
#include "base/json_out.h"
#include "base/strformat.h"
#include "net/requests.h"

namespace tolvaren {
namespace {

using jsondecode::Node;

// Hands on another stream buffer's bytes unchanged and keeps a copy of everything handed on.
// The dates are read from the text between their quotes as it was sent (escapes unresolved),
// which the decoded tree no longer holds.
class RecordingBuf final : public std::streambuf {
 public:
  explicit RecordingBuf(std::streambuf* source) : source_(source) {}
  const std::string& recorded() const { return recorded_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Only what the source already holds, so that a stalled sender after the value is never
    // waited for.
    if (traits_type::eq_int_type(source_->sgetc(), traits_type::eof())) return traits_type::eof();
    const std::streamsize avail = source_->in_avail();
    chunk_.resize(static_cast<size_t>(avail > 0 ? avail : 1));
    const std::streamsize n =
        source_->sgetn(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    if (n <= 0) return traits_type::eof();
    recorded_.append(chunk_.data(), static_cast<size_t>(n));
    setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf* source_;
  std::vector<char> chunk_;
  std::string recorded_;
};

// The contents of the string tokens (keys included) of a JSON text, in document order, exactly
// as written. Before the value there is only white space, and inside it a quote outside a
// string always opens one, so the n-th token here is the n-th string the parser reported.
// Invalid UTF-8 never touches a quote or a backslash, so the raw bytes split alike.
std::vector<std::string_view> rawStrings(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
    if (j >= text.size()) break;  // an unfinished string after the value
    out.push_back(text.substr(i + 1, j - i - 1));
    i = j + 1;
  }
  return out;
}

size_t countStrings(const Node& node) {
  size_t n = node.kind == Node::Kind::String ? 1 : 0;
  for (const auto& item : node.items) n += countStrings(item);
  for (const auto& [key, value] : node.members) n += 1 + countStrings(value);
  return n;
}

// Walks the tree in document order, keeping count of the strings passed so that a date can be
// found in the raw text. A key's later occurrence replaces the member whole.
class Decoder {
 public:
  explicit Decoder(std::vector<std::string_view> raw) : raw_(std::move(raw)) {}

  Status response(const Node& node, NewsResponse& out) {
    if (node.isNull()) return {};
    if (node.kind != Node::Kind::Object)
      return jsondecode::typeError(node, "value", "NewsResponse");
    static const std::vector<std::string_view> kNames = {"NewsShort"};
    for (const auto& [key, value] : node.members) {
      ++next_;
      if (jsondecode::matchKey(key, kNames) != 0) {
        next_ += countStrings(value);
        continue;
      }
      if (Status st = list(value, out.NewsShort); !st) return st;
    }
    return {};
  }

 private:
  Status list(const Node& node, std::vector<NewsShort>& out) {
    out.clear();
    if (node.isNull()) return {};
    if (node.kind != Node::Kind::Array)
      return jsondecode::typeError(node, "NewsResponse.NewsShort", "[]NewsShort");
    out.reserve(node.items.size());
    for (const Node& item : node.items) {
      out.emplace_back();
      if (Status st = newsItem(item, out.back()); !st) return st;
    }
    return {};
  }

  Status newsItem(const Node& node, NewsShort& out) {
    if (node.isNull()) return {};
    if (node.kind != Node::Kind::Object)
      return jsondecode::typeError(node, "NewsResponse.NewsShort", "NewsShort");
    static const std::vector<std::string_view> kNames = {"CreatedAt", "IconID", "Description"};
    for (const auto& [key, value] : node.members) {
      ++next_;
      Status st;
      switch (jsondecode::matchKey(key, kNames)) {
        case 0:
          st = createdAt(value, out.CreatedAt);
          break;
        case 1:
          out.IconID = 0;
          st = jsondecode::readUint8(value, out.IconID, "NewsShort.IconID");
          break;
        case 2:
          out.Description.clear();
          st = jsondecode::readText(value, out.Description, "NewsShort.Description");
          break;
        default:
          break;
      }
      if (!st) return st;
      next_ += countStrings(value);
    }
    return {};
  }

  Status createdAt(const Node& node, DateTime& out) {
    out = {};
    if (node.isNull()) return {};
    if (node.kind != Node::Kind::String || next_ >= raw_.size())
      return jsondecode::typeError(node, "NewsShort.CreatedAt", "Time");
    auto parsed = parseRFC3339(raw_[next_]);
    if (!parsed) return parsed.error();
    out = *parsed;
    return {};
  }

  std::vector<std::string_view> raw_;
  size_t next_ = 0;  // index of the next string in document order
};

}  // namespace

Result<NewsResponse> decodeNewsResponse(std::istream& body) {
  RecordingBuf recording(body.rdbuf());
  std::istream in(&recording);
  auto doc = jsondecode::parseFirstValue(in, kNewsMaxValues);
  if (!doc) return doc.error();
  NewsResponse news;
  Decoder decoder(rawStrings(recording.recorded()));
  if (Status st = decoder.response(*doc, news); !st) return st.error();
  return news;
}

Json toJson(const NewsShort& item) {
  Json out = Json::object();
  out["CreatedAt"] = formatRFC3339(item.CreatedAt);
  out["IconID"] = item.IconID;
  out["Description"] = toJson(item.Description);
  return out;
}

// Nothing here goes to the debug log: the page asks for the news once, and a failure shows in
// the news panel itself.
Result<std::vector<NewsShort>> queryNews(http::Client& client, const std::string& origin,
                                         const std::string& path,
                                         const http::RequestOptions& options) {
  auto response = httpGET(client, origin, path, options);
  if (!response) return response.error();
  if (response->status != 200) return errorf("http %d", response->status);
  http::BodyStreamBuf buf(response->body, kNewsReplyLimit, "news reply");
  std::istream in(&buf);
  auto news = decodeNewsResponse(in);
  if (!news) {
    // A reply that broke off is the connection's failure, not the decoder's.
    if (buf.error()) return *buf.error();
    return news.error();
  }
  return std::move(news->NewsShort);
}

}  // namespace tolvaren

#include "update/manifest.h"

#include "update/manifest_fetch.h"

#include <optional>
#include <sstream>

#include "base/console.h"
#include "base/json_decode.h"
#include "base/quoted_name.h"
#include "base/strformat.h"
#include "net/requests.h"
#include "net/retry_after.h"

namespace tolvaren {
namespace {

using jsondecode::Node;

// Decodes a manifest while it is parsed, so that memory holds the records and nothing of the
// document itself. As with a tree, a syntax error anywhere wins over a type error, and of type
// errors the first in document order is reported: after one, the rest is only parsed.
class ManifestSink final : public jsondecode::ValueSink {
 public:
  Manifest manifest;
  std::optional<Error> typeError;

  bool scalar(Node&& node) override {
    if (ignoring()) return true;
    if (levels_.empty()) {  // the whole body
      if (!node.isNull()) fail(jsondecode::typeError(node, "value", "Manifest"));
      return true;
    }
    switch (levels_.back()) {
      case Level::Manifest:
        return manifestMember(node);
      case Level::Files:
        if (!node.isNull()) {
          fail(jsondecode::typeError(node, "Manifest.files", "FileEntry"));
          return true;
        }
        return addEntry(FileEntry{});
      case Level::Entry:
        return entryMember(node);
    }
    return true;
  }

  bool startContainer(Node::Kind kind) override {
    if (ignoring()) return skipContainer();
    Node shape;
    shape.kind = kind;
    if (levels_.empty()) {
      if (kind != Node::Kind::Object) {
        fail(jsondecode::typeError(shape, "value", "Manifest"));
        return skipContainer();
      }
      levels_.push_back(Level::Manifest);
      return true;
    }
    switch (levels_.back()) {
      case Level::Manifest:
        if (member_ == kFiles && kind == Node::Kind::Array) {
          manifest.Files.clear();  // a repeated "files" key replaces what came before
          levels_.push_back(Level::Files);
          return true;
        }
        if (member_ >= 0) manifestMember(shape);  // a type error
        return skipContainer();
      case Level::Files:
        if (kind != Node::Kind::Object) {
          fail(jsondecode::typeError(shape, "Manifest.files", "FileEntry"));
          return skipContainer();
        }
        entry_ = FileEntry{};
        levels_.push_back(Level::Entry);
        return true;
      case Level::Entry:
        if (member_ >= 0) entryMember(shape);  // a type error
        return skipContainer();
    }
    return skipContainer();
  }

  bool key(std::string&& key) override {
    if (ignoring()) return true;
    static const std::vector<std::string_view> kManifestNames{"app", "version", "base_url",
                                                              "files"};
    static const std::vector<std::string_view> kEntryNames{"path", "size", "sha256", "url"};
    member_ =
        jsondecode::matchKey(key, levels_.back() == Level::Entry ? kEntryNames : kManifestNames);
    return true;
  }

  bool endContainer() override {
    if (skipped_ > 0) {
      --skipped_;
      return true;
    }
    const Level done = levels_.back();
    levels_.pop_back();
    if (done == Level::Entry && !typeError) return addEntry(std::move(entry_));
    return true;
  }

 private:
  enum class Level { Manifest, Files, Entry };
  static constexpr int kFiles = 3;

  bool ignoring() const { return skipped_ > 0 || typeError.has_value(); }
  bool skipContainer() {
    ++skipped_;
    return true;
  }
  bool fail(Error e) {
    if (!typeError) typeError = std::move(e);
    return true;
  }

  bool manifestMember(const Node& value) {
    Status s;
    switch (member_) {
      case 0:
        s = jsondecode::readText(value, manifest.App, "Manifest.app");
        break;
      case 1:
        s = jsondecode::readText(value, manifest.Version, "Manifest.version");
        break;
      case 2:
        s = jsondecode::readText(value, manifest.BaseURL, "Manifest.base_url");
        break;
      case kFiles:
        if (value.isNull()) {
          manifest.Files.clear();
        } else {
          s = jsondecode::typeError(value, "Manifest.files", "[]FileEntry");
        }
        break;
      default:
        break;
    }
    if (!s) fail(s.error());
    return true;
  }

  bool entryMember(const Node& value) {
    Status s;
    switch (member_) {
      case 0:
        s = jsondecode::readText(value, entry_.Path, "FileEntry.path");
        break;
      case 1:
        s = jsondecode::readInt64(value, entry_.Size, "FileEntry.size");
        // A negative size matches no file and would be fetched again on every run.
        if (s && entry_.Size < 0)
          s = Error(strformat(
              "json: cannot unmarshal number %s into FileEntry.size: a size cannot be negative",
              value.text.c_str()));
        break;
      case 2:
        s = jsondecode::readText(value, entry_.SHA256, "FileEntry.sha256");
        break;
      case 3:
        s = jsondecode::readText(value, entry_.URL, "FileEntry.url");
        break;
      default:
        break;
    }
    if (!s) fail(s.error());
    return true;
  }

  bool addEntry(FileEntry entry) {
    if (manifest.Files.size() >= kMaxManifestEntries) {
      error = strformat("the manifest lists more than %zu files, the most the launcher reads",
                        kMaxManifestEntries);
      return false;
    }
    manifest.Files.push_back(std::move(entry));
    return true;
  }

  std::vector<Level> levels_;  // the containers that matter, outermost first
  size_t skipped_ = 0;         // depth inside a container that is passed over
  int member_ = -1;            // the member the current key names, -1 for none
  FileEntry entry_;
};

}  // namespace

Result<Manifest> decodeManifest(std::istream& in) {
  ManifestSink sink;
  if (Status s = jsondecode::streamFirstValue(in, sink); !s) return s.error();
  if (sink.typeError) return *sink.typeError;
  return std::move(sink.manifest);
}

Result<Manifest> decodeManifest(std::string_view body) {
  std::istringstream in{std::string(body)};
  return decodeManifest(in);
}

Result<http::Response> requestManifest(http::Client& client, const ManifestSource& source,
                                       long stallTimeoutMs) {
  // Every digest is checked against the manifest: once on https, it never crosses a plain leg.
  auto response =
      httpGET(client, source.origin, source.path,
              {.redirects = http::Redirects::KeepHttps, .stallTimeoutMs = stallTimeoutMs});
  if (response && response->status != 200)
    return http::busyError(errorf("manifest http %d", response->status), *response);
  return response;
}

Result<Manifest> decodeManifestBody(http::Body& body) {
  http::BodyStreamBuf buf(body, kManifestReplyLimit, "manifest");
  std::istream in(&buf);
  auto manifest = decodeManifest(in);
  // A body that broke off reads as a truncated document; the transfer's error says why.
  if (!manifest && buf.error()) return *buf.error();
  return manifest;
}

Result<std::string> readManifestText(http::Body& body) {
  std::string text;
  if (Status read = body.readAll(text, kManifestReplyLimit, "manifest"); !read) return read.error();
  return text;
}

}  // namespace tolvaren

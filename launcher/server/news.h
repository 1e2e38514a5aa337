// The news query: the reply records and their decoder.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "net/http.h"
#include "server/rfc3339.h"

namespace tolvaren {

// What of a news reply is read: its text, and the values in it (an item is four).
inline constexpr size_t kNewsReplyLimit = 1 << 20;
inline constexpr size_t kNewsMaxValues = 100'000;

struct NewsShort {
  DateTime CreatedAt;
  uint8_t IconID = 0;
  std::string Description;
};

struct NewsResponse {
  std::vector<tolvaren::NewsShort> NewsShort;
};

// Reads only the first JSON value of the stream; what follows is not examined.
Result<NewsResponse> decodeNewsResponse(std::istream& body);
Json toJson(const NewsShort& item);

// The news query: GET of `origin` + `path`, decoded; no item when any one is malformed.
Result<std::vector<NewsShort>> queryNews(http::Client& client, const std::string& origin,
                                         const std::string& path,
                                         const http::RequestOptions& options = {});

}  // namespace tolvaren

/*
 * Answers the news calls without reading their arguments: decodeNewsResponse and GetNews return an
 * error, toJson a null.
 */
#include "news.h"

#include "app.h"

namespace tolvaren {

Result<NewsResponse> decodeNewsResponse(std::istream&) { return Error("not implemented"); }
Json toJson(const NewsShort&) { return nullptr; }
Result<std::vector<NewsShort>> App::GetNews(const std::string&) { return Error("not implemented"); }

}  // namespace tolvaren

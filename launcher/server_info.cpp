/*
 * Each function ignores its argument: the decoder and the query return an error, toJson gives
 * null.
 */
#include "server_info.h"

#include "app.h"

namespace tolvaren {

Result<InfoResponse> decodeInfoResponse(std::string_view) { return Error("not implemented"); }
Json toJson(const InfoResponse&) { return nullptr; }
Result<InfoResponse> App::GetServerInfo(const std::string&) { return Error("not implemented"); }

}  // namespace tolvaren

// Any status reply body: the decoder answers with a record or an error and never crashes; an
// accepted record's page form is valid UTF-8 and is itself a body that decodes to the same
// record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_out.h"
#include "base/utf8.h"
#include "server/server_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto info = tolvaren::decodeInfoResponse(body);
  if (!info) return 0;
  const std::string form = tolvaren::dumpJson(tolvaren::toJson(*info));
  if (tolvaren::sanitizeUtf8(form) != form) __builtin_trap();
  auto again = tolvaren::decodeInfoResponse(form);
  if (!again || tolvaren::dumpJson(tolvaren::toJson(*again)) != form) __builtin_trap();
  return 0;
}

// Any manifest body: the decoder, which decodes while it parses, answers with a manifest or an
// error and never crashes; an accepted manifest written out again decodes to the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto manifest = tolvaren::decodeManifest(body);
  if (!manifest) {
    if (manifest.error().text().empty()) __builtin_trap();
    return 0;
  }
  nlohmann::json doc = {
      {"app", manifest->App}, {"version", manifest->Version}, {"base_url", manifest->BaseURL}};
  doc["files"] = nlohmann::json::array();
  for (const auto& f : manifest->Files) {
    if (f.Size < 0) __builtin_trap();
    doc["files"].push_back(
        {{"path", f.Path}, {"size", f.Size}, {"sha256", f.SHA256}, {"url", f.URL}});
  }
  auto again = tolvaren::decodeManifest(doc.dump());
  if (!again || again->App != manifest->App || again->BaseURL != manifest->BaseURL ||
      again->Files.size() != manifest->Files.size())
    __builtin_trap();
  for (size_t i = 0; i < manifest->Files.size(); ++i) {
    const auto &a = manifest->Files[i], &b = again->Files[i];
    if (a.Path != b.Path || a.Size != b.Size || a.SHA256 != b.SHA256 || a.URL != b.URL)
      __builtin_trap();
  }
  return 0;
}

// The JSON value that travels to the page and the driver.
#pragma once

#include <nlohmann/json.hpp>

namespace tolvaren {

// Every value that travels to the page keeps the member order of the records it came from.
using Json = nlohmann::ordered_json;

}  // namespace tolvaren

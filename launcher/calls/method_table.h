// The method table: bound methods by name, argument decoding with its exact error texts, and
// the JSON form of each result. Both transports (the window's page runtime and the headless
// driver) call through it; bridge.h fills it with App's methods.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_out.h"
#include "base/result.h"

namespace tolvaren::calls {

// The outcome of one call: an error text, or the JSON form of the result (null for a method
// that returns an error alone).
struct Reply {
  Json result;
  std::string error;
  bool failed() const { return !error.empty(); }
};

// A text parameter: a JSON string; null (and an argument passed as undefined) give "".
Result<std::string> decodeText(const Json& arg);

class MethodTable {
 public:
  using Handler = std::function<Reply(const Json& args)>;  // args: an array of `arity` values

  void add(std::string name, size_t arity, Handler handler);
  // Runs the method on the calling thread. `args` is an array, or null for no arguments.
  // Unknown names, wrong counts, undecodable arguments and escaping exceptions become errors.
  Reply call(std::string_view name, const Json& args) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    size_t arity;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> methods_;
};

}  // namespace tolvaren::calls

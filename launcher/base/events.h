// Where the back end's events go: to the page, once the shell has handed its context over.
#pragma once

#include <string_view>

#include "base/json.h"

namespace tolvaren {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // False while there is nobody to tell (no shell context yet): emit() then drops the event.
  virtual bool active() const = 0;
  virtual void emit(std::string_view name, const Json& value) const = 0;
};

}  // namespace tolvaren

// What the back end may ask of the desktop shell once the start-up hook has handed it over:
// emit an event to the page, open an address in the system's browser.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace tolvaren {

class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // Sends one event with one value; returns at once, never waits for the page.
  virtual void emitEvent(std::string_view name, const Json& value) = 0;
  // Opens the address in the system's browser; a failure is the shell's own business.
  virtual void openURL(const std::string& address) = 0;
};

// The context used while no shell context is stored: it emits nothing and opens nothing.
class BackgroundContext final : public ShellContext {
 public:
  void emitEvent(std::string_view, const Json&) override {}
  void openURL(const std::string&) override {}
};

}  // namespace tolvaren

#include <string>
#include <vector>

#include "base/json_out.h"
#include "shell/shell.h"

namespace tolvaren::shell {

extern const char* const kPageRuntimeSource;  // page_runtime.js, built in at compile time

namespace {

// Text inside an inline <script> must not close the element early.
std::string scriptSafe(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string pageRuntimeScript(const std::vector<std::string>& methodNames) {
  return pageRuntimeScript(methodNames, kWebKitChannel);
}

std::string pageRuntimeScript(const std::vector<std::string>& methodNames,
                              std::string_view channel) {
  std::string script;
  // The message channel: the one way from the page to the shell, captured before any page
  // script runs.
  script +=
      "<script>Object.defineProperty(window,'__tolvarenPost',{value:(function(h){"
      "return function(m){h.postMessage(m);};})(";
  script += channel;
  script += ")});</script>";
  script += "<script>";
  script += kPageRuntimeSource;
  // Appended piece by piece: GCC 12 warns falsely on "literal" + temporary string once inlined
  // (its bug 105651).
  script.append("(")
      .append(scriptSafe(dumpJson(toJson(methodNames))))
      .append(", window.__tolvarenPost);");
  script += "</script>";
  // The resize band's cursors, on every element while the pointer is in the band.
  script += "<style>";
  for (const char* edge : {"n", "s", "e", "w", "ne", "nw", "se", "sw"}) {
    const std::string selector = std::string("html[data-shell-resize=\"") + edge + "\"]";
    script += selector + ", " + selector + " * { cursor: " + edge + "-resize !important; }\n";
  }
  script += "</style>";
  return script;
}

}  // namespace tolvaren::shell

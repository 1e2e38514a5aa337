// The page's content policy: everything the page loads comes from its own origin. A script,
// stylesheet, fetch or socket of anywhere else would reach every method the shell binds.
#pragma once

#include <string>
#include <string_view>

namespace tolvaren::shell {

// `head` (what the shell puts into the page's head: complete inline <script> and <style>
// elements) with a Content-Security-Policy <meta> element before it that allows the page's own
// origin, and of inline scripts and styles exactly those in `head`, by their SHA-256.
std::string withContentPolicy(std::string_view head);

}  // namespace tolvaren::shell

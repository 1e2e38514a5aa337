// The page's content policy: everything the page loads comes from its own origin. A script,
// stylesheet, fetch or socket of anywhere else would reach every method the shell binds.
#pragma once

#include <string>
#include <string_view>

namespace tolvaren::shell {

// The policy for the page's origin: its own files, and of inline scripts and styles exactly
// those in `head` (what the shell puts into the page's head: complete inline <script> and
// <style> elements), by their SHA-256. Every answer of the origin carries it as its
// Content-Security-Policy header, so that any document served there (an SVG, a page other than
// the root) runs under it, not only the root page.
std::string contentPolicy(std::string_view head);

// `head` with the <meta> element of contentPolicy(head) before it, for the root page (the
// header and the element are the same policy, so together they allow no less than either).
std::string withContentPolicy(std::string_view head);

}  // namespace tolvaren::shell

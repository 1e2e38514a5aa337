// Which addresses may leave the launcher for the desktop's browser or mail program.
#pragma once

#include <string>

namespace tolvaren {

// Only web and mail addresses: a page (or a news text) must not have the desktop open local
// files, run "javascript:" or mount a share. A mail address may carry only a subject and a body.
bool isWebOrMailAddress(const std::string& address);

}  // namespace tolvaren

// The files built into the program: the page tree and the program's own resources.
#pragma once

#include <vector>

#include "shell/page_tree.h"

namespace tolvaren::shell {

const std::vector<EmbeddedFile>& embeddedPageFiles();
const std::vector<EmbeddedFile>& embeddedResources();  // by base name, e.g. the icon

}  // namespace tolvaren::shell

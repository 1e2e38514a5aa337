// How the file system under a client folder compares names. Linux folders can ignore letter
// case too (FAT, exFAT, a mounted Windows partition, a case-folding ext4 folder), and there
// "Game.dat" and "game.dat" are one file.
#pragma once

#include <string>

#include "os/os.h"

namespace tolvaren {

// Folded on Windows. Elsewhere the folder (or, while it is yet to be made, its nearest parent
// that exists) is asked: a name in it is looked up with its letters' case swapped; a folder
// without such a name gets a probe file for a moment. Exact when it cannot tell, as an
// unwritable folder that lists no name with a letter.
os::NameCase folderNameCase(const std::string& dir);

}  // namespace tolvaren

// Who a Windows process runs as: the user's SID, as text (S-1-5-21-...). Names of objects that
// another user of the machine could otherwise create first carry it, and a pipe's server is
// trusted only when it runs as this user.
#pragma once

#include <windows.h>

#include <string>

namespace tolvaren::os {

// The user this process runs as, or empty when its token cannot be read.
std::wstring currentUserSid();

// The user the process at the server end of the connected pipe `pipe` runs as, or empty when
// that cannot be known (a process this user may not ask, one that has ended, not a pipe).
std::wstring pipeServerUserSid(HANDLE pipe);

}  // namespace tolvaren::os

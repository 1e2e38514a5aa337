// WebView2.h includes <EventToken.h>; mingw-w64 ships the header in lower case, which a
// case-sensitive build machine does not find under the SDK's spelling.
#pragma once

#include <eventtoken.h>

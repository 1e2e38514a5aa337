// The environment's options: the page's own scheme, tolvaren://app, registered as a secure
// origin with an authority (WebView2EnvironmentOptions.h does the same with WRL).
#pragma once

#include "WebView2.h"
#include "shell/win/com.h"

namespace tolvaren::shell::win {

ComPtr<ICoreWebView2EnvironmentOptions> pageSchemeOptions();

}  // namespace tolvaren::shell::win

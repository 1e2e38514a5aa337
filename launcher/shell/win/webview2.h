// WebView2's interfaces as the shell uses them: the SDK's header, and each interface the shell
// queries or implements paired with its IID, once.
#pragma once

#include <WebView2.h>

#include "shell/win/com.h"

namespace tolvaren::shell::win {

#define TOLVAREN_INTERFACE_ID(Interface)                 \
  template <>                                            \
  struct InterfaceId<Interface> {                        \
    static constexpr const IID& value = IID_##Interface; \
  }

TOLVAREN_INTERFACE_ID(ICoreWebView2_4);
TOLVAREN_INTERFACE_ID(ICoreWebView2Controller2);
TOLVAREN_INTERFACE_ID(ICoreWebView2Settings3);
TOLVAREN_INTERFACE_ID(ICoreWebView2Settings6);
TOLVAREN_INTERFACE_ID(ICoreWebView2Settings8);
TOLVAREN_INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2WebResourceRequestedEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler);
TOLVAREN_INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler);

#undef TOLVAREN_INTERFACE_ID

}  // namespace tolvaren::shell::win

// The connection to the relay (relay.mjs): JSON lines over loopback TCP. A reader thread takes
// the relay's lines; everything it hears, and every completion the stand-in owes, runs later on
// the window's thread through a hidden message-only window, as the real runtime delivers its
// callbacks through the thread's message loop. Nothing posted here ever runs inside the call
// that posted it.
#pragma once

// winsock2.h goes before windows.h, which would otherwise bring the old winsock.
#include <winsock2.h>

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace standin {

using Json = nlohmann::json;

class Link {
 public:
  // On the window's thread. `onMessage` and `onClosed` run there too, from the message loop.
  Link(std::function<void(const Json&)> onMessage, std::function<void()> onClosed);
  ~Link();
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Connects to TOLVAREN_WEBVIEW2_RELAY (HOST:PORT); false with the reason in `error`.
  bool connect(std::string& error);
  void send(const Json& message);
  // Runs `task` on the window's thread once the current call has returned to the message loop.
  void post(std::function<void()> task);

 private:
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void read();
  void runPosted();

  std::function<void(const Json&)> onMessage_;
  std::function<void()> onClosed_;
  HWND window_ = nullptr;
  SOCKET socket_ = INVALID_SOCKET;
  std::thread reader_;
  std::mutex lock_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace standin

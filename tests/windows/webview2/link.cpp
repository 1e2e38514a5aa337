/*
 * Carries JSON lines between the window's thread and the relay over one TCP socket. connect()
 * opens the socket and starts the reader thread, which cuts the stream into lines and queues one
 * task for each; a message posted to the hidden window then makes the window's thread run one
 * task. The queue is shared by both threads and is touched only under lock_. The window exists
 * from the constructor on, so post() works even when connect() has failed.
 */
#include "link.h"

#include <ws2tcpip.h>

#include "common.h"

namespace standin {
namespace {

constexpr UINT kRunPosted = WM_APP + 0x57;
constexpr const wchar_t* kWindowClass = L"tolvaren-webview2-standin";

// The static runs the registration once per process, however many links are built; a class name
// can't be registered twice.
void registerClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
}

}  // namespace

Link::Link(std::function<void(const Json&)> onMessage, std::function<void()> onClosed)
    : onMessage_(std::move(onMessage)), onClosed_(std::move(onClosed)) {
  registerClass();
  window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  // The pointer is stored before the procedure is swapped in, so windowProc finds its Link from
  // the first message it gets.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Link::windowProc));
}

// The shutdown wakes a reader blocked in recv. It must be joined before the window and the queue
// go, because it posts a last task on its way out. Tasks still queued are dropped without running.
Link::~Link() {
  if (socket_ != INVALID_SOCKET) {
    shutdown(socket_, SD_BOTH);
    closesocket(socket_);
  }
  if (reader_.joinable()) reader_.join();
  if (window_) DestroyWindow(window_);
  std::lock_guard hold(lock_);
  posted_.clear();
}

bool Link::connect(std::string& error) {
  wchar_t value[256];
  if (!GetEnvironmentVariableW(L"TOLVAREN_WEBVIEW2_RELAY", value, 256)) {
    error = "TOLVAREN_WEBVIEW2_RELAY is not set";
    return false;
  }
  const std::string address = narrow(value);
  const size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    error = "TOLVAREN_WEBVIEW2_RELAY is not HOST:PORT";
    return false;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    error = "no Winsock";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.substr(0, colon).c_str(), address.substr(colon + 1).c_str(), &hints,
                  &found) != 0) {
    error = "cannot resolve " + address;
    return false;
  }
  socket_ = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  const bool connected =
      socket_ != INVALID_SOCKET &&
      ::connect(socket_, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  freeaddrinfo(found);
  if (!connected) {
    error = "cannot connect to the relay at " + address + ": error " +
            std::to_string(WSAGetLastError());
    return false;
  }
  reader_ = std::thread([this] { read(); });
  return true;
}

// Loops because one ::send may take only part of the line. A failure is silent here; a lost
// connection shows when read() ends.
void Link::send(const Json& message) {
  const std::string line = message.dump() + "\n";
  size_t sent = 0;
  while (socket_ != INVALID_SOCKET && sent < line.size()) {
    const int n = ::send(socket_, line.data() + sent, static_cast<int>(line.size() - sent), 0);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void Link::post(std::function<void()> task) {
  {
    std::lock_guard hold(lock_);
    posted_.push_back(std::move(task));
  }
  PostMessageW(window_, kRunPosted, 0, 0);
}

void Link::read() {
  // Holds the tail of a line between reads, since a chunk may end mid-line or carry several lines.
  std::string buffered;
  char chunk[64 * 1024];
  for (;;) {
    const int n = recv(socket_, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffered.append(chunk, static_cast<size_t>(n));
    for (size_t end; (end = buffered.find('\n')) != std::string::npos;) {
      Json message = Json::parse(buffered.substr(0, end), nullptr, false);
      buffered.erase(0, end + 1);
      if (message.is_discarded()) {
        fault("the relay sent a line that is not JSON");
        continue;
      }
      post([this, message = std::move(message)] { onMessage_(message); });
    }
  }
  // Queued behind the messages already read, so onClosed_ runs after the last of them.
  post([this] { onClosed_(); });
}

// One task per message, as each post sent one: a task may end the link itself (the last
// reference to the environment let go in a handler), so nothing here runs after it.
void Link::runPosted() {
  std::function<void()> task;
  {
    std::lock_guard hold(lock_);
    if (posted_.empty()) return;
    task = std::move(posted_.front());
    posted_.pop_front();
  }
  // Run with the lock released, as the task may itself call post().
  task();
}

LRESULT CALLBACK Link::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunPosted) {
    if (auto* self = reinterpret_cast<Link*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
      self->runPosted();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace standin

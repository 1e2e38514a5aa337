#include "shell/gtk/page_queue.h"

#include <string>
#include <utility>

namespace tolvaren::shell::gtk {
namespace {

using Held = std::shared_ptr<PageDelivery>;

gboolean drain(gpointer held) {
  (*static_cast<Held*>(held))->drain();
  return G_SOURCE_REMOVE;
}

// Only the main context is touched here, never the window: the queue keeps itself alive until
// its drain has run.
void schedule(Held delivery, std::chrono::milliseconds wait) {
  auto* keep = new Held(std::move(delivery));
  const GDestroyNotify release = [](gpointer p) { delete static_cast<Held*>(p); };
  if (wait.count() <= 0)
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &drain, keep, release);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait.count()), &drain, keep, release);
}

}  // namespace

std::shared_ptr<PageDelivery> pageDelivery(WebKitWebView* view) {
  return std::make_shared<PageDelivery>(&schedule, [view](const std::string& script) {
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace tolvaren::shell::gtk

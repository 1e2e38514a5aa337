#include "shell/gtk/page_queue.h"

#include <utility>

namespace tolvaren::shell::gtk {

void PageQueue::push(std::string item) {
  const auto wait = queue_.push(std::move(item));
  if (!wait) return;
  // Scheduled outside the queue's lock: on the main thread g_main_context_invoke runs drain()
  // at once.
  auto* keep = new std::shared_ptr<PageQueue>(shared_from_this());
  const GDestroyNotify release = [](gpointer p) {
    delete static_cast<std::shared_ptr<PageQueue>*>(p);
  };
  if (wait->count() <= 0)
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &PageQueue::drain, keep, release);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>((wait->count() + 999) / 1000),
                       &PageQueue::drain, keep, release);
}

gboolean PageQueue::drain(gpointer self) {
  PageQueue& queue = **static_cast<std::shared_ptr<PageQueue>*>(self);
  if (const std::optional<std::string> script = queue.queue_.drain())
    webkit_web_view_evaluate_javascript(queue.view_, script->data(),
                                        static_cast<gssize>(script->size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace tolvaren::shell::gtk

// The Linux shell: one GTK 3 window holding a WebKitGTK web view that shows the embedded page
// from the page's private origin and carries its calls to the method table. What both platforms
// share is the window core (shell/window_core.h); beside this file lie the window's chrome, the
// page's scheme and the page's queue (window_chrome, page_scheme, page_queue).
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/strformat.h"
#include "local/log.h"
#include "shell/gtk/gobject.h"
#include "shell/gtk/page_queue.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/window_chrome.h"
#include "shell/page_origin.h"
#include "shell/shell.h"
#include "shell/window_core.h"

namespace tolvaren::shell {
namespace {

constexpr const char* kChannel = "tolvaren";
constexpr const char* kCrashText =
    "The web view process crashed and the application needs to be restarted.";

using gtk::GCharPtr;
using gtk::GObjectPtr;

// GIO hands the address to the desktop's opener as one argument; no command shell is involved,
// so nothing in the address can become an option or a command. Any thread: the opener runs in
// the main loop.
void openInBrowser(const std::string& address) {
  auto* copy = new std::string(address);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const auto* address = static_cast<std::string*>(data);
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(address->c_str(), nullptr, &error)) {
          debuglog::printf("cannot open %s: %s", address->c_str(),
                           error ? error->message : "unknown error");
          g_clear_error(&error);
        }
        return G_SOURCE_REMOVE;
      },
      copy, [](gpointer data) { delete static_cast<std::string*>(data); });
}

class Shell final : public WindowBackend {
 public:
  Shell(const WindowSettings& settings, PageTree tree, const calls::MethodTable& methods,
        WindowCore::StartupHook startup, calls::CallTracker& calls, InstanceChannel* instances)
      : settings_(settings),
        core_(*this, kSchemeOrigin, methods, std::move(startup), calls, instances),
        scheme_(std::move(tree), core_.pageRuntime(kWebKitChannel)),
        instances_(instances) {}

  Status run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    createWebContext();
    createWindow();
    createWebView();

    const RuntimeVersion v{webkit_get_major_version(), webkit_get_minor_version(),
                           webkit_get_micro_version()};
    debuglog::printf("WebKitGTK %u.%u.%u: web view environment created", v.major, v.minor, v.micro);
    core_.start(gtk::pageDelivery(view_), &openInBrowser);

    webkit_web_view_load_uri(view_, std::string(kSchemeOrigin).c_str());
    // A session that ends (or Ctrl+C in a terminal) closes the launcher as its close button does.
    const guint onTerm = g_unix_signal_add(SIGTERM, &Shell::onQuitSignal, this);
    const guint onInt = g_unix_signal_add(SIGINT, &Shell::onQuitSignal, this);
    const guint onLaterStart =
        core_.hearsLaterStarts() && instances_->fd() >= 0
            ? g_unix_fd_add(instances_->fd(), G_IO_IN, &Shell::onLaterStart, this)
            : 0;
    g_main_loop_run(loop_);
    g_source_remove(onTerm);
    g_source_remove(onInt);
    if (onLaterStart) g_source_remove(onLaterStart);

    core_.closed();
    gtk_widget_destroy(window_);
    g_main_loop_unref(loop_);
    return {};
  }

  // ---- the platform's primitives for the window core ----

  void showWindow(bool minimised) override {
    if (minimised) gtk_window_iconify(GTK_WINDOW(window_));
    gtk_widget_show(window_);
  }
  void minimiseWindow() override { gtk_window_iconify(GTK_WINDOW(window_)); }
  // Takes the focus with the later start's token where the desktop sent one.
  void raiseWindow(const std::string& startupId) override {
    GtkWindow* window = GTK_WINDOW(window_);
    if (!startupId.empty()) gtk_window_set_startup_id(window, startupId.c_str());
    gtk_window_deiconify(window);
    gtk_window_present(window);
  }
  void endLoop() override { g_main_loop_quit(loop_); }
  void beginMove() override { chrome_->beginMove(); }
  void beginResize(WindowEdge edge) override { chrome_->beginResize(edge); }
  void showErrorBox(const std::string& text) override {
    GtkWidget* box =
        gtk_message_dialog_new(core_.shown() ? GTK_WINDOW(window_) : nullptr, GTK_DIALOG_MODAL,
                               GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "Error");
    errorBox_ = GTK_DIALOG(box);
    gtk_dialog_run(GTK_DIALOG(box));
    errorBox_ = nullptr;
    gtk_widget_destroy(box);
  }

 private:
  void createWebContext() {
    context_.reset(webkit_web_context_new_ephemeral());
    // Nothing is ever navigated back to, so no page or resource caches beyond the one document.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    scheme_.registerOn(context_.get());
    g_signal_connect(
        context_.get(), "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d) { webkit_download_cancel(d); }),
        nullptr);
  }

  void createWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings_.title.c_str());
    const auto [width, height] = fitWorkArea(settings_.width, settings_.height);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_decorated(window, !settings_.frameless);
    gtk_window_set_resizable(window, settings_.resizable);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    const Rgb& bg = settings_.background;
    const std::string css =
        strformat("window { background-color: rgb(%u,%u,%u); }", bg.red, bg.green, bg.blue);
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    setIcon();
    chrome_ = std::make_unique<gtk::WindowChrome>(window, settings_.resizable);
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Shell* s) {
                       g_main_loop_quit(s->loop_);
                       return TRUE;
                     }),
                     this);
  }

  // The window's size, no larger than the usable part of the screen it opens on (a laptop's
  // 1366x768, less its panels): a window taller than the screen would hide GAME START below
  // the edge. The primary monitor, else the first; with none known the size stays.
  std::pair<int, int> fitWorkArea(int width, int height) const {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
      monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return {width, height};
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (area.width > 0 && area.width < width) width = area.width;
    if (area.height > 0 && area.height < height) height = area.height;
    return {width, height};
  }

  void setIcon() {
    if (settings_.iconPng.empty()) return;
    // Named type: sniffing it would need the desktop's MIME database, which may be missing.
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return;
    const auto* bytes = reinterpret_cast<const guchar*>(settings_.iconPng.data());
    const bool ok = gdk_pixbuf_loader_write(loader.get(), bytes, settings_.iconPng.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader.get(), nullptr) && ok) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        gtk_window_set_default_icon(icon);
      }
    }
  }

  void createWebView() {
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    g_signal_connect(content.get(), (std::string("script-message-received::") + kChannel).c_str(),
                     G_CALLBACK(&Shell::onScriptMessage), this);
    if (!webkit_user_content_manager_register_script_message_handler(content.get(), kChannel))
      failFatally("cannot register the page's message channel");

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                         "user-content-manager", content.get(), nullptr));
    WebKitSettings* ws = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(ws, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ws, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
    // One static page with a few panels: drawing it on the CPU saves the GL stack's memory (about
    // 100 MB of the process tree) and sidesteps broken GL drivers.
    webkit_settings_set_hardware_acceleration_policy(ws, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    if (webkit_settings_get_enable_developer_extras(ws))
      failFatally("cannot switch off the web view's developer tools");

    // An opaque ground: the web view then clears every spot it draws again, so text that the
    // page replaces never stays faintly visible under the new.
    const Rgb& ground = settings_.background;
    const GdkRGBA behindPage{ground.red / 255.0, ground.green / 255.0, ground.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &behindPage);

    g_signal_connect(view_, "context-menu", G_CALLBACK(+[] { return TRUE; }), nullptr);
    gtk::PageScheme::confine(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::onLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::onWebProcessGone), this);
    chrome_->track(GTK_WIDGET(view_));

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
  }

  static gboolean onQuitSignal(gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // The crash box runs a loop of its own; a request to end (a logout) must not wait for OK.
    if (shell->errorBox_) gtk_dialog_response(shell->errorBox_, GTK_RESPONSE_CANCEL);
    g_main_loop_quit(shell->loop_);
    return G_SOURCE_CONTINUE;
  }

  static gboolean onLaterStart(gint, GIOCondition, gpointer self) {
    static_cast<Shell*>(self)->core_.laterStart();
    return G_SOURCE_CONTINUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, Shell* self) {
    if (event == WEBKIT_LOAD_FINISHED) self->core_.pageLoaded();
  }

  static void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               Shell* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    self->core_.crashed(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                            ? "web view process ended: memory limit exceeded"
                            : "web view process ended: crashed",
                        kCrashText);
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              Shell* self) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value)) return;
    const char* source = webkit_web_view_get_uri(self->view_);
    GCharPtr text(jsc_value_to_string(value));
    self->core_.pageMessage(source ? source : "", text.get());
  }

  const WindowSettings& settings_;
  WindowCore core_;
  gtk::PageScheme scheme_;
  InstanceChannel* instances_;

  GMainLoop* loop_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<gtk::WindowChrome> chrome_;
  GtkDialog* errorBox_ = nullptr;  // while an error box is up
};

// Below the minimum the launcher cannot show its page. On Linux the web view comes with the
// system's packages, so the box names the package to install; either answer ends the start.
Status checkRuntime(const TestHooks& hooks) {
  const RuntimeVersion running = hooks.pretendRuntime.value_or(RuntimeVersion{
      webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()});
  if (running >= kMinimumRuntime) return {};
  const auto version = [](const RuntimeVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.micro);
  };
  const std::string found = running == RuntimeVersion{} ? std::string("none was found")
                                                        : "this system has " + version(running);
  const std::string text =
      "The Tolvaren Launcher needs the WebKitGTK web view " + version(kMinimumRuntime) +
      " or newer, and " + found +
      ".\n\nInstall or update the package libwebkit2gtk-4.1-0 with your system's software "
      "manager (on Debian and Ubuntu: sudo apt install libwebkit2gtk-4.1-0), then start the "
      "launcher again.";
  debuglog::print("web view runtime check: " + text.substr(0, text.find('\n')) +
                  " Install libwebkit2gtk-4.1-0.");
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Missing Requirements");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return Error("web view runtime not installed");
}

}  // namespace

Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles,
           const calls::MethodTable& methods,
           std::function<void(std::shared_ptr<ShellContext>)> startup, calls::CallTracker& calls,
           InstanceChannel* instances, const TestHooks& hooks) {
  PageTree tree = pageTreeOrFail(pageFiles);

  g_set_prgname("tolvaren-launcher");  // the window's class, as the .desktop entry names it
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  if (Status runtime = checkRuntime(hooks); !runtime.ok()) return runtime;

  Shell shell(window, std::move(tree), methods, std::move(startup), calls, instances);
  return shell.run();
}

}  // namespace tolvaren::shell

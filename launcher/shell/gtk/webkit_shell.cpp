// The Linux shell: one GTK 3 window holding a WebKitGTK web view that shows the embedded page
// from the private origin tolvaren://app/ and carries the page's calls to the method table.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "bridge.h"
#include "json_out.h"
#include "log.h"
#include "page_queue.h"
#include "shell.h"
#include "strformat.h"
#include "utf8.h"

namespace tolvaren::shell {
namespace {

constexpr const char* kScheme = "tolvaren";
constexpr const char* kStartAddress = "tolvaren://app/";
constexpr const char* kChannel = "tolvaren";
constexpr const char* kCrashText =
    "The web view process crashed and the application needs to be restarted.";

std::atomic<size_t> gCallsInFlight{0};

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

bool isOwnOrigin(const char* uri) {
  return uri && g_str_has_prefix(uri, kStartAddress);
}

[[noreturn]] void failFatally(const std::string& text) {
  debuglog::print(text);
  std::fflush(nullptr);
  std::_Exit(1);
}

// The pointer as the GTK side last saw it: the window manager's move and resize loops need the
// real position, button and event time, which the page's own events do not carry.
struct PointerState {
  bool primaryHeld = false;
  guint pressButton = 0;
  double pressRootX = 0, pressRootY = 0;
  guint32 pressTime = 0;
  double rootX = 0, rootY = 0;
  guint32 time = 0;
};

class Shell;

class WindowContext final : public ShellContext {
 public:
  explicit WindowContext(std::shared_ptr<gtk::PageQueue> queue) : queue_(std::move(queue)) {}

  void emitEvent(std::string_view name, const Json& value) override {
    queue_->push("[\"event\"," + dumpJson(Json(sanitizeUtf8(std::string(name)))) + ",[" + dumpJson(value) + "]]");
  }

  // GIO hands the address to the desktop's opener as one argument; no command shell is
  // involved, so nothing in the address can become an option or a command.
  void openURL(const std::string& address) override {
    auto* copy = new std::string(address);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          const auto* address = static_cast<std::string*>(data);
          GError* error = nullptr;
          if (!g_app_info_launch_default_for_uri(address->c_str(), nullptr, &error)) {
            std::fprintf(stderr, "cannot open %s: %s\n", address->c_str(),
                         error ? error->message : "unknown error");
            g_clear_error(&error);
          }
          return G_SOURCE_REMOVE;
        },
        copy, [](gpointer data) { delete static_cast<std::string*>(data); });
  }

 private:
  std::shared_ptr<gtk::PageQueue> queue_;
};

class Shell {
 public:
  Shell(const WindowSettings& settings, PageTree tree, App& app, const TestHooks& hooks)
      : settings_(settings), tree_(std::move(tree)), app_(app), hooks_(hooks),
        table_(std::make_shared<bridge::MethodTable>(bridge::makeMethodTable(app))) {
    if (hooks_.extendMethods) hooks_.extendMethods(*table_, app_);
    head_ = pageRuntimeScript(table_->names());
  }

  Status run() {
    loop_ = g_main_loop_new(nullptr, FALSE);
    createWebContext();
    createWindow();
    createWebView();

    queue_ = std::make_shared<gtk::PageQueue>(view_);
    const RuntimeVersion v{webkit_get_major_version(), webkit_get_minor_version(),
                           webkit_get_micro_version()};
    debuglog::printf("WebKitGTK %u.%u.%u: web view environment created", v.major, v.minor,
                     v.micro);
    // The hook runs beside the page's first load; calls that beat it find no context yet.
    std::thread([&app = app_, ctx = std::make_shared<WindowContext>(queue_)] {
      app.startup(ctx);
    }).detach();

    webkit_web_view_load_uri(view_, kStartAddress);
    // A session that ends (or Ctrl+C in a terminal) closes the launcher as its close button does.
    const guint onTerm = g_unix_signal_add(SIGTERM, &Shell::onQuitSignal, this);
    const guint onInt = g_unix_signal_add(SIGINT, &Shell::onQuitSignal, this);
    g_main_loop_run(loop_);
    g_source_remove(onTerm);
    g_source_remove(onInt);

    queue_->close();
    gtk_widget_destroy(window_);
    g_main_loop_unref(loop_);
    return {};
  }

 private:
  void createWebContext() {
    context_.reset(webkit_web_context_new_ephemeral());
    // Nothing is ever navigated back to, so no page or resource caches beyond the one document.
    webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_.get(), kScheme, &Shell::onPageRequest, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
    g_signal_connect(context_.get(), "download-started", G_CALLBACK(+[](WebKitWebContext*,
                                                                         WebKitDownload* d) {
                       webkit_download_cancel(d);
                     }),
                     nullptr);
  }

  void createWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, settings_.title.c_str());
    gtk_window_set_default_size(window, settings_.width, settings_.height);
    gtk_window_set_decorated(window, !settings_.frameless);
    gtk_window_set_resizable(window, settings_.resizable);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);

    // An RGBA visual lets the page's translucency reach the desktop where a compositor runs;
    // the window itself is painted in the opaque background colour behind the page.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    const Rgba& bg = settings_.background;
    const std::string css = strformat("window { background-color: rgb(%u,%u,%u); }", bg.red,
                                      bg.green, bg.blue);
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    setIcon();
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Shell* s) {
                       g_main_loop_quit(s->loop_);
                       return TRUE;
                     }),
                     this);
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

    // The page is drawn on the window's colour rather than on a transparent ground: on
    // screen it is the same picture (the window is painted in that colour behind the page),
    // but the web view then clears every spot it draws again. Over a transparent ground the
    // page's translucent panels blended into what the spot showed before, and replaced text
    // stayed faintly visible under the new.
    const Rgba& ground = settings_.background;
    const GdkRGBA behindPage{ground.red / 255.0, ground.green / 255.0, ground.blue / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &behindPage);

    g_signal_connect(view_, "context-menu", G_CALLBACK(+[] { return TRUE; }), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::onDecidePolicy), nullptr);
    g_signal_connect(view_, "create", G_CALLBACK(+[]() -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Shell::onLoadChanged), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::onWebProcessGone), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&Shell::onButtonPress), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(&Shell::onButtonRelease), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&Shell::onMotion), this);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
  }

  static gboolean onQuitSignal(gpointer self) {
    auto* shell = static_cast<Shell*>(self);
    // The crash box runs a loop of its own; a request to end (a logout) must not wait for OK.
    if (shell->crashBox_) gtk_dialog_response(shell->crashBox_, GTK_RESPONSE_CANCEL);
    g_main_loop_quit(shell->loop_);
    return G_SOURCE_CONTINUE;
  }

  // ---- serving the page ----

  static void onPageRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    ServedFile file = self->tree_.serve(method ? method : "GET", path ? path : "/", self->head_);

    auto* body = new std::string(std::move(file.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(file.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), file.contentType.c_str());
    // The header as well, so that the page's own fetches see the type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", file.contentType.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  // Nothing leaves the embedded origin: other addresses, history jumps, reloads, new windows
  // and anything the view cannot show (which would become a download) are refused.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    bool allow = false;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
      allow = isOwnOrigin(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))) &&
              kind != WEBKIT_NAVIGATION_TYPE_BACK_FORWARD && kind != WEBKIT_NAVIGATION_TYPE_RELOAD;
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      allow = webkit_response_policy_decision_is_mime_type_supported(response) &&
              isOwnOrigin(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
    }
    if (allow) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, Shell* self) {
    if (event != WEBKIT_LOAD_FINISHED || self->shown_) return;
    self->shown_ = true;
    if (self->minimiseBeforeShow_) gtk_window_iconify(GTK_WINDOW(self->window_));
    gtk_widget_show(self->window_);
  }

  static void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               Shell* self) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    debuglog::print(reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "web view process ended: memory limit exceeded"
                        : "web view process ended: crashed");
    self->queue_->close();
    GtkWidget* box = gtk_message_dialog_new(self->shown_ ? GTK_WINDOW(self->window_) : nullptr,
                                            GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                            "%s", kCrashText);
    gtk_window_set_title(GTK_WINDOW(box), "Error");
    self->crashBox_ = GTK_DIALOG(box);
    gtk_dialog_run(GTK_DIALOG(box));
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
  }

  // ---- the page's messages ----

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              Shell* self) {
    if (!isOwnOrigin(webkit_web_view_get_uri(self->view_))) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    const Json message = Json::parse(text.get(), nullptr, false);
    if (!message.is_object() || !message.contains("kind") || !message["kind"].is_string()) return;
    const std::string kind = message["kind"].get<std::string>();
    if (kind == "call") self->startCall(message);
    else if (kind == "minimise") self->minimise();
    else if (kind == "quit") g_main_loop_quit(self->loop_);
    else if (kind == "drag") self->beginMove();
    else if (kind == "resize" && message.contains("edge") && message["edge"].is_string())
      self->beginResize(message["edge"].get<std::string>());
  }

  void startCall(const Json& message) {
    if (!message.contains("id") || !message["id"].is_number()) return;
    const Json id = message["id"];
    Json args = message.contains("args") ? message["args"] : Json::array();
    if (!message.contains("method") || !message["method"].is_string() || !args.is_array()) {
      deliverReply(*queue_, id, bridge::Reply{nullptr, "invalid call from the page"});
      return;
    }
    ++gCallsInFlight;
    std::thread([table = table_, queue = queue_, id, method = message["method"].get<std::string>(),
                 args = std::move(args)] {
      deliverReply(*queue, id, table->call(method, args));
      --gCallsInFlight;
    }).detach();
  }

  static void deliverReply(gtk::PageQueue& queue, const Json& id, const bridge::Reply& reply) {
    const std::string result = reply.failed() ? "null" : dumpJson(reply.result);
    queue.push("[\"reply\"," + dumpJson(id) + "," + result + "," + dumpJson(Json(reply.error)) + "]");
  }

  void minimise() {
    if (shown_) gtk_window_iconify(GTK_WINDOW(window_));
    else minimiseBeforeShow_ = true;
  }

  void beginMove() {
    // The page saw the movement after the press; if the button is already up by the time the
    // message arrives there is nothing left to drag.
    if (!pointer_.primaryHeld) return;
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, static_cast<gint>(pointer_.rootX),
                               static_cast<gint>(pointer_.rootY), pointer_.time);
  }

  void beginResize(const std::string& edge) {
    static const std::pair<const char*, GdkWindowEdge> kEdges[] = {
        {"n", GDK_WINDOW_EDGE_NORTH},      {"s", GDK_WINDOW_EDGE_SOUTH},
        {"e", GDK_WINDOW_EDGE_EAST},       {"w", GDK_WINDOW_EDGE_WEST},
        {"ne", GDK_WINDOW_EDGE_NORTH_EAST}, {"nw", GDK_WINDOW_EDGE_NORTH_WEST},
        {"se", GDK_WINDOW_EDGE_SOUTH_EAST}, {"sw", GDK_WINDOW_EDGE_SOUTH_WEST},
    };
    if (pointer_.pressButton == 0 || !settings_.resizable) return;
    for (const auto& [name, gdkEdge] : kEdges) {
      if (edge != name) continue;
      gtk_window_begin_resize_drag(GTK_WINDOW(window_), gdkEdge,
                                   static_cast<gint>(pointer_.pressButton),
                                   static_cast<gint>(pointer_.pressRootX),
                                   static_cast<gint>(pointer_.pressRootY), pointer_.pressTime);
      return;
    }
  }

  static gboolean onButtonPress(GtkWidget*, GdkEventButton* e, Shell* self) {
    if (e->type != GDK_BUTTON_PRESS) return FALSE;
    PointerState& p = self->pointer_;
    p.pressButton = e->button;
    p.pressRootX = p.rootX = e->x_root;
    p.pressRootY = p.rootY = e->y_root;
    p.pressTime = p.time = e->time;
    if (e->button == 1) p.primaryHeld = true;
    return FALSE;
  }

  static gboolean onButtonRelease(GtkWidget*, GdkEventButton* e, Shell* self) {
    PointerState& p = self->pointer_;
    if (e->button == 1) p.primaryHeld = false;
    if (e->button == p.pressButton) p.pressButton = 0;
    return FALSE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, Shell* self) {
    PointerState& p = self->pointer_;
    p.rootX = e->x_root;
    p.rootY = e->y_root;
    p.time = e->time;
    p.primaryHeld = (e->state & GDK_BUTTON1_MASK) != 0;
    return FALSE;
  }

  const WindowSettings& settings_;
  PageTree tree_;
  App& app_;
  const TestHooks& hooks_;
  std::shared_ptr<bridge::MethodTable> table_;
  std::string head_;

  GMainLoop* loop_ = nullptr;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<gtk::PageQueue> queue_;
  PointerState pointer_;
  bool shown_ = false;
  GtkDialog* crashBox_ = nullptr;  // while the web process's crash box is up
  bool minimiseBeforeShow_ = false;
};

// Below the minimum there is nothing to install from here: the box explains, and either answer
// ends the start.
Status checkRuntime(const TestHooks& hooks) {
  const RuntimeVersion running =
      hooks.pretendRuntime.value_or(RuntimeVersion{webkit_get_major_version(),
                                                   webkit_get_minor_version(),
                                                   webkit_get_micro_version()});
  if (running >= kMinimumRuntime) return {};
  const bool missing = running == RuntimeVersion{};
  GtkWidget* box = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK_CANCEL, "%s",
      missing ? "The web view runtime is required. Press Ok to download and install. Note: The "
                "installer will download silently so please wait."
              : "The web view runtime needs updating. Press Ok to download and install. Note: "
                "The installer will download silently so please wait.");
  gtk_window_set_title(GTK_WINDOW(box), "Missing Requirements");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return Error("web view runtime not installed");
}

}  // namespace

size_t callsInFlight() { return gCallsInFlight.load(); }

Status run(const WindowSettings& window, const std::vector<EmbeddedFile>& pageFiles, App& app,
           const TestHooks& hooks) {
  Result<PageTree> tree = PageTree::fromFiles(pageFiles);
  if (!tree.ok()) failFatally(tree.error().text());

  g_set_prgname("tolvaren-launcher");  // the window's class, as the .desktop entry names it
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  if (Status runtime = checkRuntime(hooks); !runtime.ok()) return runtime;

  Shell shell(window, std::move(tree.value()), app, hooks);
  return shell.run();
}

}  // namespace tolvaren::shell

/*
 * Answers requests for the page's private scheme from a PageOrigin and keeps the web view from
 * showing anything else. registerOn hands WebKit a plain pointer to the PageScheme, so the object
 * must outlive the requests of that context, and the call must come before the context's first
 * load. Each request then reaches onRequest, which wraps the origin's answer in a WebKit response.
 * confine works on the view instead and shares no state with this: decidePolicy judges each
 * decision by its address and kind alone.
 */
#include "shell/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/gobject.h"
#include "shell/page_origin.h"

namespace tolvaren::shell::gtk {
namespace {

const std::string kScheme(kPageScheme);

bool isOwnOrigin(const char* uri) {
  return uri && isPageAddress(kSchemeOrigin, uri);
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer) {
  // Refusal is the default: a new-window action matches neither branch below and is therefore
  // ignored.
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
            isOwnOrigin(
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)));
  }
  if (allow)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  // TRUE ends the signal here; otherwise WebKit's default handler would go on to decide for
  // itself.
  return TRUE;
}

}  // namespace

void PageScheme::registerOn(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme.c_str(), &PageScheme::onRequest, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme.c_str());
}

void PageScheme::confine(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(&decidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(+[]() -> GtkWidget* { return nullptr; }), nullptr);
}

void PageScheme::onRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<PageScheme*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  ServedFile file = self->origin_.serve(method ? method : "GET", uri ? uri : "");

  // The body moves to the heap because WebKit may read the stream after this function returns. The
  // GBytes points into that string without copying it and deletes it with the last reference; the
  // stream holds one of its own, so dropping ours below is fine once the size is read.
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
  soup_message_headers_append(headers, "Content-Security-Policy", self->origin_.policy().c_str());
  // The response takes ownership of the headers, so they must not be freed here.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tolvaren::shell::gtk

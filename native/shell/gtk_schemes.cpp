// Custom URI schemes: app:// serves the page's embedded files on the main thread; the application's own
// schemes ("preview") get a responder that may answer later from any thread.
#include <string>

#include "shell/asset_server.h"
#include "shell/gtk_app.h"
#include "shell/navigation.h"

namespace pictrail::shell {

namespace {

SchemeRequest scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.path = path && *path ? path : "/";
  auto query = out.uri.find('?');
  if (query != std::string::npos) {
    auto fragment = out.uri.find('#', query);
    out.query = out.uri.substr(query + 1, fragment == std::string::npos ? std::string::npos : fragment - query - 1);
  }
  return out;
}

// Main thread: hands the response to WebKit.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A responder that carries the answer to the main thread and releases the request there.
SchemeResponder scheme_responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return SchemeResponder([request](SchemeResponse response) {
    post_to_main([request, response = std::move(response)]() mutable {
      finish_scheme_request(request, std::move(response));
      g_object_unref(request);
    });
  });
}

struct SchemeBinding {
  ShellApp* app;
  SchemeHandler handler;
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  SchemeRequest parsed = scheme_request(request);
  // Only our own host: another host under our scheme would be another origin with our files.
  SchemeResponse response =
      is_own_origin(parsed.uri) ? serve_asset(app->context().assets, parsed.path) : SchemeResponse{404, {}, {}};
  finish_scheme_request(request, std::move(response));
}

void on_async_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  binding->handler(scheme_request(request), scheme_responder(request));
}

}  // namespace

void register_schemes(ShellApp& app, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, std::string(k_app_scheme).c_str(), on_app_scheme, &app, nullptr);
  for (auto& [scheme, handler] : app.schemes) {
    auto* binding = new SchemeBinding{&app, handler};  // lives as long as the context
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_async_scheme, binding,
                                           [](gpointer p) { delete static_cast<SchemeBinding*>(p); });
  }
}

}  // namespace pictrail::shell

// The command bridge's native side: the page's calls in (checked, then routed to a shell operation or to
// the invoke handler), their replies out, and events to the pages' listeners.
#include <string>

#include "base/test_hooks.h"
#include "shell/bridge_message.h"
#include "shell/gtk_app.h"
#include "shell/navigation.h"
#include "shell/page_call.h"

namespace pictrail::shell {

namespace {

constexpr const char* k_message_handler = "pictrail";

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
};

// A Reply whose answer reaches the page's Promise. A reply dropped without an answer rejects, so that no
// Promise of the page waits forever.
Reply page_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* raw = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  std::shared_ptr<PendingReply> pending(raw, [](PendingReply* p) {
    run_on_main([p] {
      if (!p->answered) webkit_script_message_reply_return_error_message(p->reply, "the call ended without an answer");
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    });
  });
  return Reply([pending](bool ok, std::string payload) {
    pending->answered = true;
    run_on_main([pending, ok, payload = std::move(payload)] {
      if (ok) {
        JSCValue* value = jsc_value_new_string(pending->context, payload.c_str());
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, payload.c_str());
      }
    });
  });
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  Reply answer = page_reply(reply, jsc_value_get_context(value));
  // Only our own page in the top frame: the main frame must be on our origin, and the message must carry
  // the token that only the bridge script of that frame knows.
  const char* uri = w->alive ? webkit_web_view_get_uri(w->view) : nullptr;
  if (!uri || !is_own_origin(uri) || !jsc_value_is_string(value)) {
    answer.reject(std::string(k_refused_caller));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto call = read_page_call(text ? text : "", w->app->token_for_bridge());
  g_free(text);
  if (!call.ok()) {
    answer.reject(call.error());
    return TRUE;
  }
  w->app->handle_page_call(*w, std::move(call->cmd), std::move(call->args), std::move(answer));
  return TRUE;
}

}  // namespace

WebKitUserContentManager* bridge_content_manager(ShellWindow& window, const std::string& bridge_source,
                                                 const std::string& token, Rendering rendering) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + k_message_handler).c_str(),
                   G_CALLBACK(on_page_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, k_message_handler, nullptr);
  Json bridge_config = {{"handler", k_message_handler},
                        {"token", token},
                        {"protocol", std::string(k_app_scheme) + ":"},
                        {"host", std::string(k_app_host)},
                        {"label", window.config.label},
                        {"composited", rendering == Rendering::gpu}};
  // End-to-end tests point the page at a gallery service of their own.
  if (const char* origin = test_hook("PICTRAIL_TEST_SITE_ORIGIN"); origin && *origin)
    bridge_config["siteOrigin"] = origin;
  std::string source = bridge_source + "(" + json_text(bridge_config) + ");";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  return content;
}

void ShellApp::emit(std::string_view event, const Json& payload) {
  // The JSON text is made here, off the main thread; the main thread only hands it to the pages.
  post_to_main([this, event = std::string(event), text = json_text(payload)] { deliver(event, text); });
}

void ShellApp::deliver(const std::string& event, const std::string& payload_json, ShellWindow* to) {
  std::string script;
  for (auto& w : windows_) {
    if (!w->alive || (to && to != w.get())) continue;
    bool listened = false;
    for (const auto& [id, name] : w->listeners) listened = listened || name == event;
    if (!listened) continue;  // events nobody listens to cost the page nothing
    if (script.empty()) {
      script = "window.__PICTRAIL__&&window.__PICTRAIL__.deliver(" + json_text(Json(event)) + "," + payload_json + ");";
    }
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void ShellApp::handle_page_call(ShellWindow& w, std::string cmd, Json args, Reply reply) {
  const FindOperation find = [](std::string_view name) -> std::optional<OperationNeeds> {
    const ShellOp* op = find_shell_op(name);
    if (!op) return std::nullopt;
    return OperationNeeds{op->needs};
  };
  const PageCallRoute route =
      route_page_call(cmd, w.config.label, {context_.permissions, facilities, find, bool(invoke_handler)});
  switch (route.kind) {
    case PageCallRoute::Kind::refused:
      reply.reject(route.refusal);
      return;
    case PageCallRoute::Kind::operation: {
      const ShellOp* op = find_shell_op(cmd);
      OpCall call{*this, w, op->name, args, std::move(reply)};
      op->fn(call);
      return;
    }
    case PageCallRoute::Kind::command: {
      Invocation invocation{cmd, std::move(args), reply};
      if (!invoke_handler(invocation)) reply.reject(command_not_found(cmd));
      return;
    }
  }
}

}  // namespace pictrail::shell

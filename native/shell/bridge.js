// The page's side of the shell's command bridge. The shell injects it at document start into the top frame
// and calls it with its configuration: {handler, token, protocol, host, label, composited[, siteOrigin]}
// (composited: the page's layers are composited through GL, rather than the page painted on the CPU). It defines
// window.__PICTRAIL__, through which the page's own modules (ui/src/shell/) reach the native side:
//
//   invoke(cmd, args)        -> Promise: resolves with the JSON answer, rejects with the plain-text error
//   listen(event, handler)   -> Promise<id>: the subscription is in place when it resolves;
//                               handler({event, id, payload}) is called for each delivery
//   unlisten(event, id)      -> Promise<void>
//   deliver(event, payload)  used by the shell to hand an event to the page's listeners
//
// It also turns presses on elements marked with data-drag-region into moving the window (a double click
// toggles maximise), as the title bar of a decorated window would.
(function (config) {
  "use strict";
  // Only our own page gets the bridge. The token is kept in this closure: other frames cannot post calls
  // the shell accepts, even where they can reach the message handler.
  if (window.location.protocol !== config.protocol || window.location.host !== config.host) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers[config.handler];
  if (!channel || window.__PICTRAIL__) return;
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;

  function invoke(cmd, args) {
    var message;
    try {
      message = stringify({ token: config.token, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject("the arguments of " + cmd + " cannot be sent: " + (error && error.message));
    }
    return post(message).then(
      function (text) {
        return typeof text === "string" ? parse(text) : null;
      },
      function (error) {
        throw error && typeof error.message === "string" ? error.message : String(error);
      });
  }

  var listeners = new Map(); // id -> {event, handler}

  function listen(event, handler) {
    return invoke("event:listen", { event: event }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return id;
    });
  }

  function unlisten(event, id) {
    listeners.delete(id);
    return invoke("event:unlisten", { event: event, id: id }).then(function () {});
  }

  function deliver(event, payload) {
    listeners.forEach(function (entry, id) {
      if (entry.event !== event) return;
      try {
        entry.handler({ event: event, id: id, payload: payload });
      } catch (error) {
        // One failing listener must not keep the event from the others; report it as uncaught.
        setTimeout(function () { throw error; });
      }
    });
  }

  document.addEventListener("mousedown", function (event) {
    if (event.button !== 0) return;
    var target = event.target;
    // The marked element itself, not a control inside it.
    if (!(target instanceof Element) || !target.hasAttribute("data-drag-region")) return;
    event.preventDefault();
    var operation = event.detail === 2 ? "window:internal_toggle_maximize" : "window:start_dragging";
    invoke(operation).catch(function () {});
  });

  Object.defineProperty(window, "__PICTRAIL__", {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      unlisten: unlisten,
      deliver: deliver,
      label: config.label,
      composited: config.composited === true,
      siteOrigin: config.siteOrigin,
    }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})

/*
 * Builds the script that gives the page its `mirevalt` object, through which it calls the shell
 * and hears its events. `invoke` sends binary arguments as they are and others as JSON, then
 * returns parsed JSON or an ArrayBuffer according to the reply's content type; failures are thrown
 * as plain strings. `listen` keeps handlers per event and resolves to a function that removes the
 * one added. The object is frozen and cannot be redefined, so later page code cannot swap its
 * functions.
 */
#include "shell/gtk/bridge_script.h"

#include "shell/gtk/app_origin.h"

namespace {

// `invoke` posts to the page's own origin, so raw bodies travel as bytes both ways; the secret keeps frames
// of other origins, which also reach the scheme, from calling commands. Events arrive through `__deliver`,
// which the shell calls with the event's name and JSON text as arguments.
constexpr const char* kScript = R"JS(
(() => {
  'use strict';
  const TOKEN = __TOKEN__;
  const IPC = __IPC__;
  // Starts the media framework before the page makes any encoder: the first encoder would otherwise end
  // the web process.
  try { document.createElement('video').canPlayType('video/mp4; codecs="avc1.42E01E"'); } catch (_) {}

  const post = window.fetch.bind(window);
  const listeners = new Map();

  async function invoke(cmd, args = {}, options = {}) {
    const headers = new Headers(options.headers);
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      headers.set('content-type', 'application/octet-stream');
    } else {
      body = JSON.stringify(args);
      headers.set('content-type', 'application/json');
    }
    headers.set(__TOKEN_HEADER__, TOKEN);
    let res;
    try {
      res = await post(IPC + encodeURIComponent(cmd), { method: 'POST', headers, body, cache: 'no-store' });
    } catch (e) {
      throw String(e && e.message || e);
    }
    if (!res.ok) throw await res.text();
    const type = res.headers.get('content-type') || '';
    return type.startsWith('application/json') ? res.json() : res.arrayBuffer();
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('listen needs a handler function');
    let set = listeners.get(event);
    if (!set) listeners.set(event, set = new Set());
    const entry = (e) => handler(e);
    set.add(entry);
    return Promise.resolve(() => { set.delete(entry); });
  }

  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const handler of [...set]) {
      try { handler({ event, payload }); } catch (e) { reportError(e); }
    }
  }

  Object.defineProperty(window, 'mirevalt', {
    value: Object.freeze({ invoke, listen, __deliver: deliver }),
    enumerable: true, writable: false, configurable: false,
  });
})();
)JS";

// Quotes text as a single-quoted script literal: it's becomes 'it\'s'. Quotes and backslashes are
// the only characters escaped, so the text must hold no line breaks.
std::string js_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

void replace(std::string& s, std::string_view what, const std::string& with) {
  // Swaps the first occurrence only. If the placeholder is absent, find gives npos and
  // std::string::replace throws std::out_of_range, so a renamed placeholder in the script must be
  // renamed below too.
  s.replace(s.find(what), what.size(), with);
}

}  // namespace

std::string bridge_script(const std::string& token) {
  std::string script = kScript;
  // "__TOKEN__" does not occur inside "__TOKEN_HEADER__", so this cannot hit the header's
  // placeholder.
  replace(script, "__TOKEN__", js_string(token));
  replace(script, "__IPC__", js_string(std::string(kAppOrigin) + std::string(kIpcPath)));
  replace(script, "__TOKEN_HEADER__", js_string(kTokenHeader));
  return script;
}

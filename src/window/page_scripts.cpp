/*
 * Holds the JavaScript that runs in the page and computes its digests. The core script defines
 * window.__QV_INTERNALS__, on which the others build, so it has to run first. Its invoke posts a
 * command as JSON text and turns the answer's envelope into a resolved value or a rejection; the
 * event and dialog scripts call native code through it. page_script_digests hashes the sources
 * into quoted terms of the form a Content-Security-Policy takes.
 */
#include "window/page_scripts.h"

#include "base/base64.h"

#include <openssl/sha.h>

namespace qv::window {
namespace {

// Every answer arrives as a JSON envelope text: {"ok": result} or {"error": text}.
constexpr const char* kCoreScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.qv;
  const internals = {
    windowLabel: "main",
    invoke(name, args) {
      const message = JSON.stringify({ cmd: String(name), args: args === undefined ? {} : args });
      return handler.postMessage(message).then((text) => {
        const answer = JSON.parse(text);
        if ("error" in answer) throw answer.error;
        return answer.ok;
      }, (failure) => {
        throw typeof failure === "string" ? failure : String(failure && failure.message || failure);
      });
    },
  };
  Object.defineProperty(window, "__QV_INTERNALS__", { value: internals, enumerable: false });
})();)JS";

// A handler that throws does not stop the others; its error is reported as its own, with its
// message and place: one thrown again from this script would reach the page as "Script error.".
constexpr const char* kEventScript = R"JS((() => {
  const internals = window.__QV_INTERNALS__;
  const handlers = new Map();
  let nextId = 1;
  internals.listen = async (event, handler) => {
    const id = nextId++;
    await internals.invoke("event.listen", { event });
    handlers.set(id, { event, handler });
    return async () => {
      if (!handlers.delete(id)) return;
      await internals.invoke("event.unlisten", { event });
    };
  };
  internals.emit = (event, payload) =>
    internals.invoke("event.emit", { event, payload: JSON.stringify(payload === undefined ? null : payload) });
  internals.dispatchEvent = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const [id, entry] of [...handlers]) {
      if (entry.event !== event) continue;
      try { entry.handler({ event, id, payload }); } catch (e) { reportError(e); }
    }
  };
})();)JS";

// Sends the page's alert and confirm to the native dialogs. Neither blocks the script: alert
// returns at once and swallows a failure, while confirm returns a promise, which is truthy in
// itself, so callers must await it.
constexpr const char* kDialogScript = R"JS((() => {
  const internals = window.__QV_INTERNALS__;
  window.alert = (message) => {
    internals.invoke("dialog.message", { message: String(message === undefined ? "" : message) }).catch(() => {});
  };
  window.confirm = (message) =>
    internals.invoke("dialog.confirm", { message: String(message === undefined ? "" : message) });
})();)JS";

// Gathers uncaught errors, unhandled rejections and console.error calls in internals.pageErrors.
// What an event handler throws arrives here too, since reportError raises an `error` event. The
// original console.error is bound before being replaced, or the wrapper would call itself.
constexpr const char* kErrorScript = R"JS((() => {
  const internals = window.__QV_INTERNALS__;
  const errors = [];
  internals.pageErrors = errors;
  const text = (value) => value instanceof Error ? value.message : String(value);
  window.addEventListener("error", (e) => {
    errors.push({ source: "error", message: e.message, stack: e.error && e.error.stack || null });
  });
  window.addEventListener("unhandledrejection", (e) => {
    errors.push({ source: "unhandledrejection", message: text(e.reason), stack: e.reason && e.reason.stack || null });
  });
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    errors.push({ source: "console", message: args.map(text).join(" "), stack: null });
    consoleError(...args);
  };
})();)JS";

}  // namespace

std::vector<PageScript> page_scripts(bool test_mode) {
  std::vector<PageScript> scripts = {{"core", kCoreScript}, {"event", kEventScript}, {"dialog", kDialogScript}};
  // Without test mode internals.pageErrors does not exist, so only tests can read it.
  if (test_mode) scripts.push_back({"errors", kErrorScript});
  return scripts;
}

// The digests follow the order of `scripts`. They cover the exact bytes of each source, so a
// script must reach the page unchanged, down to its white space, for its digest to match.
std::vector<std::string> page_script_digests(const std::vector<PageScript>& scripts) {
  std::vector<std::string> digests;
  for (const PageScript& script : scripts) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.source.data()), script.source.size(), digest);
    // The digest is raw bytes that may include zeros, so its size is passed explicitly instead of
    // treating it as a C string.
    digests.push_back("'sha256-" +
                      base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest)) + "'");
  }
  return digests;
}

}  // namespace qv::window

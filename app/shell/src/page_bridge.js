// The page's bridge, injected at document start into the top frame of our own
// page, in the page's own world. __LABEL__ becomes the window's label (a JSON
// string). The window shell reads this file at build time; the browser tests
// inject it unchanged.
(() => {
  if (window.__ORVANE__) return;
  const CHANNEL = "__orvane_bridge__";
  const origin = location.origin;
  const pending = new Map();
  const callbacks = new Map();
  let nextCall = 1;
  let nextCallback = 1;
  window.addEventListener("message", (e) => {
    if (e.source !== window || e.origin !== origin) return;
    const m = e.data;
    if (!m || typeof m !== "object" || m[CHANNEL] !== "reply") return;
    const p = pending.get(m.id);
    if (!p) return;
    pending.delete(m.id);
    let r;
    try { r = JSON.parse(m.reply); } catch (_) { p.reject("invalid answer from the shell"); return; }
    if (Object.prototype.hasOwnProperty.call(r, "ok")) p.resolve(r.ok); else p.reject(r.err);
  });
  const bridge = {
    label: __LABEL__,
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextCall++;
        pending.set(id, { resolve, reject });
        let message;
        try { message = JSON.stringify({ cmd, args }); } catch (e) { pending.delete(id); reject(String(e)); return; }
        window.postMessage({ [CHANNEL]: "invoke", id, message }, origin);
      });
    },
    transformCallback(fn, once = false) {
      const id = nextCallback++;
      callbacks.set(id, (v) => { if (once) callbacks.delete(id); fn(v); });
      return id;
    },
    unregisterCallback(id) { callbacks.delete(id); },
    __deliver(handler, delivery) { const fn = callbacks.get(handler); if (fn) fn(delivery); },
  };
  Object.defineProperty(window, "__ORVANE__", { value: Object.freeze(bridge), writable: false, configurable: false });
})();

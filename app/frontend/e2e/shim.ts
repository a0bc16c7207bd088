// What the browser tests put into the page in place of the window shell: the
// shell's own bridge script, unchanged, and a relay that hands each message
// to the harness through a Playwright binding instead of WebKit's message
// handler. It also reports content-security-policy violations, new documents
// and web notifications (logged, never shown).
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const bridgeFile = fileURLToPath(new URL("../../shell/src/page_bridge.js", import.meta.url));

export const RELAY_BINDING = "__orvaneRelay";
export const REPORT_BINDING = "__orvaneReport";

export function shimScript(pageOrigin: string, label = "main"): string {
  const bridge = readFileSync(bridgeFile, "utf8").split("__LABEL__").join(JSON.stringify(label));
  const relay = `(() => {
  const CHANNEL = "__orvane_bridge__";
  const origin = location.origin;
  if (window !== window.top || origin !== ${JSON.stringify(pageOrigin)}) return;
  const report = window.${REPORT_BINDING};
  report("document", null);
  document.addEventListener("securitypolicyviolation", (e) =>
    report("csp", { directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile || null }));
  class LoggedNotification {
    constructor(title, options) {
      this.title = String(title);
      this.body = options && options.body != null ? String(options.body) : null;
      console.info("web notification: " + this.title);
      report("notification", { title: this.title, body: this.body });
    }
    close() {}
    addEventListener() {}
    removeEventListener() {}
    static get permission() { return "granted"; }
    static requestPermission() { return Promise.resolve("granted"); }
  }
  Object.defineProperty(window, "Notification", { value: LoggedNotification, writable: true, configurable: true });
  window.addEventListener("message", async (e) => {
    const m = e.data;
    if (!m || typeof m !== "object" || m[CHANNEL] !== "invoke") return;
    if (e.source !== window || e.origin !== origin) {
      console.warn("bridge: refused a message from another frame");
      return;
    }
    let reply;
    try { reply = await window.${RELAY_BINDING}(String(m.message)); }
    catch (err) { reply = JSON.stringify({ err: String(err) }); }
    window.postMessage({ [CHANNEL]: "reply", id: m.id, reply }, origin);
  });
})();`;
  // Only in the top frame of our page, like the shell's own injection.
  const topOnly = `if (window === window.top && location.origin === ${JSON.stringify(pageOrigin)}) {\n${bridge}\n}`;
  return `${topOnly}\n${relay}\n`;
}

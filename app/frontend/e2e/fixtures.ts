// The browser tests' fixtures: one orvane-invoke per test file (and set of
// options), a page wired to it through the shim, and the checks every test
// gets for free: no request leaves 127.0.0.1, the back end reaches nothing
// outside the loopback range, and the page breaks no security policy.
import { test as base, expect, type Page, type TestInfo } from "@playwright/test";
import { join } from "node:path";
import { Harness, type HarnessOptions, type Json } from "./harness";
import { REPORT_BINDING, RELAY_BINDING, shimScript } from "./shim";

export { expect };
export type { Harness, HarnessOptions };

// Keeps the current file's harness, started again when the file or the
// options change.
class HarnessPool {
  private current?: { key: string; harness: Harness };

  async for(file: string, options: HarnessOptions, info: TestInfo): Promise<Harness> {
    const key = JSON.stringify([file, options]);
    if (this.current?.key === key) return this.current.harness;
    await this.close();
    const log = join(info.project.outputDir, "invoke-logs", `${file.split("/").pop()}-${Date.now()}.log`);
    this.current = { key, harness: await Harness.start(options, log) };
    return this.current.harness;
  }

  async close(): Promise<void> {
    const h = this.current?.harness;
    this.current = undefined;
    if (!h) return;
    await h.close();
    h.end.check(h.logTail());
  }
}

export interface PageReports {
  csp: Json[];
  notifications: { title: string; body: string | null }[];
  consoleErrors: string[];
  offLoopback: string[];
}

interface TestFixtures {
  harnessOptions: HarnessOptions;
  harness: Harness;
  reports: PageReports;
  // Opens a path of the served page (the launcher's page at "").
  open: (path?: string) => Promise<void>;
  shot: (name: string) => Promise<void>;
}

interface WorkerFixtures {
  harnessPool: HarnessPool;
}

export const test = base.extend<TestFixtures, WorkerFixtures>({
  harnessOptions: [{}, { option: true }],

  harnessPool: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const pool = new HarnessPool();
      await use(pool);
      await pool.close();
    },
    { scope: "worker", timeout: 60_000 },
  ],

  harness: [
    async ({ harnessPool, harnessOptions }, use, info) => {
      const h = await harnessPool.for(info.file, harnessOptions, info);
      h.beginTest();
      await use(h);
      expect(h.refused(), "hosts outside the loopback range the back end tried to reach").toEqual([]);
      expect(h.errors(), "harness lines that could not be used").toEqual([]);
    },
    { timeout: 60_000 },
  ],

  // Playwright reads a fixture's dependencies from its first parameter, which must be a pattern.
  // eslint-disable-next-line no-empty-pattern
  reports: async ({}, use) => {
    await use({ csp: [], notifications: [], consoleErrors: [], offLoopback: [] });
  },

  page: async ({ page, harness, reports }, use) => {
    const origin = new URL(harness.url).origin;
    await page.context().route("**/*", (route) => {
      const url = new URL(route.request().url());
      if (url.origin === origin || (url.hostname === "127.0.0.1" && url.protocol.startsWith("http"))) return route.continue();
      reports.offLoopback.push(url.href);
      return route.abort("blockedbyclient");
    });
    page.on("console", (m) => {
      if (m.type() === "error") reports.consoleErrors.push(m.text());
    });
    await page.exposeBinding(RELAY_BINDING, async (source, message: string) => {
      if (source.frame !== page.mainFrame()) throw new Error("bridge: refused a call from another frame");
      return harness.pageCall(message);
    });
    await page.exposeBinding(REPORT_BINDING, (source, kind: string, detail: Json) => {
      if (source.frame !== page.mainFrame()) return;
      if (kind === "document") harness.newDocument();
      if (kind === "csp") reports.csp.push(detail);
      if (kind === "notification") reports.notifications.push(detail as { title: string; body: string | null });
    });
    await page.addInitScript({ content: shimScript(origin) });
    // Deliveries reach the page in the order the back end made them, each in
    // a task of its own as the window's scripts do. The window never waits
    // for one delivery before sending the next: those that queue up while
    // the page runs one batch go over together as the next batch.
    const deliverAll = async (batch: [number, unknown][]) => {
      const bridge = (window as unknown as { __ORVANE__: { __deliver(h: number, d: unknown): void } }).__ORVANE__;
      const channel = new MessageChannel();
      const nextTask = () =>
        new Promise<void>((ok) => {
          channel.port1.onmessage = () => ok();
          channel.port2.postMessage(null);
        });
      for (const [h, d] of batch) {
        bridge.__deliver(h, d);
        await nextTask();
      }
      channel.port1.close();
    };
    const queued: [number, unknown][] = [];
    let chain = Promise.resolve();
    harness.deliver = (handler, delivery) => {
      queued.push([handler, delivery]);
      chain = chain.then(async () => {
        if (queued.length === 0) return;
        // A delivery to a document that is going away is lost, as in the window.
        await page.evaluate(deliverAll, queued.splice(0)).catch(() => undefined);
      });
      return chain;
    };
    await use(page);
    harness.deliver = undefined;
    expect(reports.offLoopback, "requests of the page off 127.0.0.1").toEqual([]);
    expect(reports.csp, "content-security-policy violations").toEqual([]);
    expect(
      reports.consoleErrors.filter((t) => /Content Security Policy/i.test(t)),
      "security-policy errors in the console",
    ).toEqual([]);
  },

  open: async ({ page, harness }, use) => {
    await use(async (path = "") => {
      await page.goto(new URL(path, harness.url).href);
    });
  },

  shot: async ({ page }, use, info) => {
    await use(async (name: string) => {
      await page.screenshot({ path: info.outputPath(`${name}.png`) });
    });
  },
});

export type { Page };

// A call through the page's bridge, as page code makes it: {ok} or {err}.
export function invokeFromPage(page: Page, cmd: string, args: Record<string, Json> = {}): Promise<{ ok?: Json; err?: Json }> {
  // The page answers plain JSON; the structural types stay on this side.
  const run = ([c, a]: [string, unknown]) =>
    (window as unknown as { __ORVANE__: { invoke(c: string, a: unknown): Promise<unknown> } }).__ORVANE__.invoke(c, a).then(
      (ok) => ({ ok }),
      (err) => ({ err }),
    );
  return page.evaluate(run, [cmd, args] as [string, unknown]) as Promise<{ ok?: Json; err?: Json }>;
}

// A proxy on the way to the service refuses every request with a page of its
// own: the real back end reads the refusal, and the page says a proxy or the
// network refused it, never that the account may not use the service, and
// shows none of the proxy's markup.
import { createServer, type Server } from "node:http";
import { scriptBoot } from "./boot";
import { expect, test as base } from "./fixtures";

const forbidden = "<!doctype html><title>Forbidden</title><p>Access denied by policy 7</p>";

interface Proxy {
  url: string;
  server: Server;
}

const test = base.extend<object, { refusingProxy: Proxy }>({
  refusingProxy: [
    // eslint-disable-next-line no-empty-pattern
    async ({}, use) => {
      const server = createServer((_, res) => res.writeHead(403, { "content-type": "text/html" }).end(forbidden));
      await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
      await use({ url: `http://127.0.0.1:${(server.address() as { port: number }).port}`, server });
      await new Promise((ok) => server.close(ok));
    },
    { scope: "worker" },
  ],
  harnessOptions: async ({ refusingProxy }, use) => use({ session: "ada", env: { TOLMEK__API__BASE_URL: refusingProxy.url } }),
});

test("an update check refused by a proxy's page reads as the proxy's refusal, not the account's", async ({ page, open, harness }) => {
  scriptBoot(harness, [{ id: "night-harbor", display_name: "Night Harbor", depots: [], custom: false }]);
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script("game_session_attached", { ok: false });
  harness.real("check_for_updates");
  await open();
  await harness.waitForCall("check_for_updates", {}, { answered: true });
  const strip = page.getByTestId("status-strip");
  await expect(strip).toContainText("Update check failed: A proxy or network refused the request");
  await expect(strip).not.toContainText("not allowed");
  expect(await page.locator("body").innerText()).not.toMatch(/<!doctype|<title>|policy 7/i);
});

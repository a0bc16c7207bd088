// The launcher state on the real back end, started signed in: the provider
// boots on the real configuration and session, and every listener it made
// goes when it unmounts.
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true, session: "ada" } });

const countOf = (calls: { cmd: string; answer?: unknown }[], cmd: string) =>
  calls.filter((c) => c.cmd === cmd && c.answer !== undefined).length;

test("boots signed in as ada, listens eight times and unlistens eight times after unmount", async ({ page, open, harness }) => {
  harness.script("list_peer_access", { ok: { pending: [] } });
  harness.script("get_library", { ok: [] });
  await open("launcher.html");
  await expect(page.getByTestId("bootstrapped")).toHaveText("true");
  await expect(page.getByTestId("authenticated")).toHaveText("true");
  await expect(page.getByTestId("handle")).toHaveText("ada");
  await expect(page.getByTestId("game-id")).toHaveText("TolmekVr0Catalogue0Id");

  // Both answers are the back end's own: the session came from --session.
  const session = await harness.waitForCall("current_session", {}, { answered: true });
  expect(session.answer).toEqual({ ok: { authenticated: true, user_handle: "ada" } });
  const config = await harness.waitForCall("get_config", {}, { answered: true });
  expect(config.answer).toMatchObject({ ok: { require_login: true, content: { game_id: "TolmekVr0Catalogue0Id" } } });
  await harness.waitForCall("get_library", {}, { answered: true });

  await expect.poll(() => countOf(harness.calls(), "plugin:event|listen")).toBe(8);
  const events = harness
    .calls()
    .filter((c) => c.cmd === "plugin:event|listen")
    .map((c) => c.args.event);
  expect(events).toEqual(
    expect.arrayContaining([
      "peer-access-request",
      "peer-access-withdrawn",
      "session-changed",
      "login-finished",
      "orvane://focus",
      "orvane://blur",
    ]),
  );
  expect(events.filter((e) => e === "update-progress")).toHaveLength(2);

  // The VR game's icon is a data address the security policy allows.
  const icon = await page.getByAltText("VR game").evaluate(async (img: HTMLImageElement) => {
    await img.decode();
    return { src: img.src.slice(0, 23), width: img.naturalWidth, height: img.naturalHeight };
  });
  expect(icon).toEqual({ src: "data:image/webp;base64,", width: 512, height: 512 });

  await page.getByRole("button", { name: "Unmount" }).click();
  await expect(page.getByTestId("unmounted")).toBeVisible();
  await expect.poll(() => countOf(harness.calls(), "plugin:event|unlisten")).toBe(8);
  expect(
    harness
      .calls()
      .filter((c) => c.cmd === "plugin:event|unlisten")
      .map((c) => c.answer),
  ).toEqual(Array(8).fill({ ok: null }));
  expect(countOf(harness.calls(), "plugin:event|listen")).toBe(8);
});

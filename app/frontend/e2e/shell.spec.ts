// The launcher's built page on the real back end: the sign-in gate, the
// window's frame (hide and drag), the boot failure, and browser sign-in with
// its hint after a long wait.
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";

test.describe("sign-in not required", () => {
  test.use({ harnessOptions: { env: { TOLMEK__REQUIRE_LOGIN: "false" } } });

  test("the placeholder session shows the main window; signed out, the profile entry reads Sign in", async ({
    page,
    open,
    harness,
    shot,
  }) => {
    scriptBoot(harness);
    await open();
    const profile = page.getByRole("button", { name: /^Profile:/ });
    await expect(profile).toBeVisible();
    // No service runs here: whether the presence line says so first is a matter of timing.
    await expect(profile).toContainText("dev");
    const session = await harness.waitForCall("current_session", {}, { answered: true });
    expect(session.answer).toEqual({ ok: { authenticated: true, user_handle: "dev" } });
    await expect(page.getByTestId("view-title")).toHaveText("Library");
    await shot("main-window");

    harness.script("current_session", { ok: { authenticated: false, user_handle: null } });
    await page.reload();
    const signIn = page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Sign in", exact: true });
    await expect(signIn).toHaveText("Sign in");
    await expect(page.getByText("Sign in to play")).toHaveCount(0);
  });

  test("the frame hides to the tray and drags from the title, not from its buttons", async ({ page, open, harness }) => {
    scriptBoot(harness);
    await open();
    const hide = page.getByRole("button", { name: "Hide to system tray" });
    await expect(hide).toBeVisible();
    await hide.click();
    const hidden = await harness.waitForCall("plugin:window|hide", {}, { answered: true });
    expect(hidden.args).toEqual({ label: "main" });
    expect(hidden.answer).toEqual({ ok: null });
    expect(harness.calls().filter((c) => c.cmd === "plugin:window|start_dragging")).toEqual([]);

    await page.getByTestId("view-title").dispatchEvent("mousedown", { button: 0, detail: 1 });
    const drag = await harness.waitForCall("plugin:window|start_dragging", {}, { answered: true });
    expect(drag.answer).toEqual({ ok: null });
    await page.getByTestId("view-title").dblclick();
    await harness.waitForCall("plugin:window|internal_toggle_maximize", {}, { answered: true });
  });

  test("a failed start-up shows why, and Restart launcher restarts for real", async ({ page, open, harness }) => {
    scriptBoot(harness);
    harness.script("get_config", { err: "the configuration could not be read" });
    await open();
    await expect(page.getByRole("alert")).toHaveText("the configuration could not be read");
    await expect(page.getByText("Loading…")).toHaveCount(0);
    harness.real("restart_app");
    await page.getByRole("button", { name: "Restart launcher" }).click();
    await expect.poll(() => harness.shellRecords().map((r) => r.kind)).toContain("restart");
  });
});

test.describe("sign-in required", () => {
  test("Log in starts the real browser sign-in, and its link can be copied", async ({ page, open, harness, shot }) => {
    scriptBoot(harness);
    await open();
    await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
    await shot("sign-in");
    await page.getByRole("button", { name: "Log in" }).click();
    const begun = await harness.waitForCall("begin_login", {}, { answered: true });
    const url = (begun.answer as { ok: { url: string } }).ok.url;
    expect(url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\//);
    await expect.poll(() => harness.shellRecords()).toContainEqual({ kind: "open", detail: url });

    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    await expect(page.getByRole("textbox", { name: "Sign-in link" })).toHaveValue(url);
    await expect(page.getByRole("button", { name: "Waiting for browser…" })).toBeDisabled();
    await page.getByRole("button", { name: "Copy" }).click();
    await expect(page.getByRole("button", { name: "Copied" })).toBeVisible();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(url);
    await shot("sign-in-pending");
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect(page.getByRole("button", { name: "Log in" })).toBeVisible();
  });

  test("a sign-in still waiting on the browser after 30 s hints that the service may be unreachable", async ({ page, open, harness }) => {
    scriptBoot(harness);
    await page.clock.install();
    await open();
    await page.getByRole("button", { name: "Log in" }).click();
    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    const hint = page.getByRole("status").filter({ hasText: "the sign-in service may be unreachable" });
    await page.clock.fastForward(29_000);
    await expect(page.getByRole("button", { name: "Waiting for browser…" })).toBeVisible();
    await expect(hint).toHaveCount(0);
    await page.clock.fastForward(1_000);
    await expect(hint).toHaveText(
      "Still waiting? If the sign-in page didn't load in your browser, the sign-in service may be unreachable. Check your connection, then cancel and try again.",
    );
    // A new sign-in waits its own 30 s.
    await page.getByRole("button", { name: "Cancel" }).click();
    await page.getByRole("button", { name: "Log in" }).click();
    await expect(page.getByRole("heading", { name: "Finish in your browser" })).toBeVisible();
    await expect(hint).toHaveCount(0);
  });
});

// Failures of the built page on the real back end read as texts: the
// service's message rather than its answer's body, the URL parser's reason
// in words, and every alert's icon beside its text, never over it.
import { defaultSettings, scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";

test.beforeEach(({ page }) => page.setViewportSize({ width: 1024, height: 640 }));

const refused = '400 Bad Request: {"errors":[{"message":"This code was already used","extensions":{"reason":"CODE_USED"}}]}';

// The alert's icon ends before its text starts, and both sit on one line.
async function expectIconBesideText(alert: ReturnType<Page["getByRole"]>) {
  const icon = await alert.locator("[data-part=alert-icon]").boundingBox();
  const text = await alert.locator("[data-part=alert-content]").boundingBox();
  expect(icon && text).toBeTruthy();
  expect(icon!.x + icon!.width, "the icon ends before the text").toBeLessThanOrEqual(text!.x);
}

test.describe("signed in", () => {
  test.use({ harnessOptions: { session: "ada" } });

  test("Profile > Redeem shows the service's message beside its icon", async ({ page, open, harness, shot }) => {
    scriptBoot(harness);
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script("redeem_entitlement_code", { err: refused });
    await open();
    await page.getByRole("button", { name: /^Profile:/ }).click();
    const card = page.getByRole("region", { name: "Redeem a code" });
    await card.getByPlaceholder("Enter your code").fill("TK-USED-CODE");
    await card.getByRole("button", { name: "Redeem" }).click();
    const alert = card.getByRole("alert");
    await expect(alert).toHaveText("This code was already used");
    await expectIconBesideText(alert);
    await shot("redeem-error-1024x640");
  });

  test("the invite gate's error sits beside its icon", async ({ page, open, harness, shot }) => {
    scriptBoot(harness);
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: false } });
    harness.script(
      "chat_request",
      { err: { code: "BAD_REQUEST", reason: "INVITE_CODE_INVALID", message: "invalid code" } },
      { match: { op: "InvitesRedeem" } },
    );
    await open();
    await page.getByPlaceholder("TK-XXXX-XXXX").fill("TK-ABCD-EFGH");
    await page.getByRole("button", { name: "Redeem", exact: true }).click();
    const alert = page.getByRole("alert").filter({ hasText: "That code does not work." });
    await expect(alert).toBeVisible();
    await expectIconBesideText(alert);
    await shot("invite-gate-error-1024x640");
  });
});

test.describe("the API keys card", () => {
  test.use({ harnessOptions: { fixturePages: true } });

  test("a refused key list shows the service's message", async ({ page, open, harness, shot }) => {
    harness.script("list_api_keys", { err: '422 Unprocessable Entity: {"errors":[{"message":"API keys need a creator account"}]}' });
    harness.script("kpm_cli_key_status", { ok: { stored: false, prefix: null } });
    await open("apikeys.html");
    const alert = page.getByRole("alert").filter({ hasText: "API keys need a creator account" });
    await expect(alert).toHaveText("API keys need a creator account");
    await expectIconBesideText(alert);
    await shot("api-keys-error-1024x640");
  });
});

test.describe("signed out, in developer mode", () => {
  test.use({ harnessOptions: { real: ["set_dev_endpoint"] } });

  test("a custom endpoint that is not a URL is refused with the parser's reason in words", async ({ page, open, harness, shot }) => {
    // Before the boot's own settings: the sign-in screen's one read gets these.
    harness.script("get_settings", { ok: { ...defaultSettings, dev_mode: true } });
    scriptBoot(harness);
    harness.script("check_self_update", { ok: { available: false, ready: false, error: null } });
    await open();
    await page.getByRole("button", { name: "Sign-in settings" }).click();
    const menu = page.getByRole("dialog", { name: "Sign-in settings" });
    await menu.getByRole("radio", { name: /Custom/ }).check();
    await menu.getByRole("textbox", { name: "Custom API endpoint" }).fill("need more");
    await menu.getByRole("button", { name: "Switch endpoint" }).click();
    await expect(menu.getByText("Invalid URL: relative URL without a base")).toBeVisible();
    await shot("dev-endpoint-error-1024x640");
  });
});

// The page's back-end contract against the real back end: the configuration,
// a browser sign-in whose callback carries another state, and the listener's
// removal.
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true } });

test("a sign-in link of another attempt ends the sign-in as expired", async ({ page, open, harness }) => {
  await open("contract.html");
  await expect(page.getByTestId("require-login")).toHaveText("true");
  await expect(page.getByTestId("listening")).toHaveText("yes");

  await page.getByRole("button", { name: "Sign in" }).click();
  await expect(page.getByTestId("started")).toHaveText("opened");
  const begun = await harness.waitForCall("begin_login", {}, { answered: true });
  const url = (begun.answer as { ok: { url: string } }).ok.url;
  expect(harness.shellRecords()).toContainEqual({ kind: "open", detail: url });

  harness.deliverLink("k-launcher://auth?code=c1&state=not-the-attempt");
  await expect(page.getByTestId("login-error")).toHaveText(
    "The sign-in link expired. Please try again. Contact support if this keeps happening.",
  );

  await page.getByRole("button", { name: "Stop listening" }).click();
  const off = await harness.waitForCall("plugin:event|unlisten", { event: "login-finished" }, { answered: true });
  expect(off.answer).toEqual({ ok: null });
});

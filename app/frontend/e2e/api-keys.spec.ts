// The API keys card on a fixture page and the real back end: the key list and
// its creation scripted, the command-line key's store and status real, on the
// file credential store.
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true } });

const secret = "ork_e2e0a1b2_c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8";
const record = {
  id: "k1",
  name: "CI",
  prefix: secret.slice(0, 8),
  scopes: ["kpm_read"],
  status: "active",
  created_at: "2026-12-17T10:00:00Z",
  expires_at: null,
  last_used_at: null,
};

test("a created key stored for kpm is reported by its prefix, and never logged whole", async ({ page, open, harness, reports }) => {
  harness.script("list_api_keys", { ok: [] });
  harness.script("create_api_key", { ok: { key: secret, api_key: record } });
  const consoleLines: string[] = [];
  page.on("console", (m) => consoleLines.push(m.text()));
  await open("apikeys.html");
  await page.getByRole("button", { name: "New key" }).click();
  await page.getByPlaceholder("GitHub Actions").fill("CI");
  await page.getByRole("button", { name: "Create key" }).click();
  await expect(page.getByText("Key created: CI")).toBeVisible();

  await page.getByRole("button", { name: "Use this key for kpm on this computer" }).click();
  await expect(page.getByRole("button", { name: "Stored for kpm" })).toBeDisabled();
  const store = await harness.waitForCall("store_kpm_cli_key", {}, { answered: true });
  expect(store.answer).toEqual({ ok: { stored: true, prefix: secret.slice(0, 8) } });

  // The page asked for the status when it loaded; only a call after Refresh
  // can see the stored key.
  const statusCalls = () => harness.calls().filter((c) => c.cmd === "kpm_cli_key_status");
  const earlier = statusCalls().length;
  await page.getByRole("button", { name: "Refresh API keys" }).click();
  await expect(page.getByText(`kpm on this computer uses ${secret.slice(0, 8)}...`)).toBeVisible();
  await expect
    .poll(
      () =>
        statusCalls()
          .slice(earlier)
          .find((c) => c.answer)?.answer,
    )
    .toEqual({ ok: { stored: true, prefix: secret.slice(0, 8) } });

  expect(consoleLines.filter((l) => l.includes(secret))).toEqual([]);
  expect(harness.logTail()).not.toContain(secret);
  expect(reports.consoleErrors).toEqual([]);
});

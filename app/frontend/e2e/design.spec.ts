// The design system in Chromium, under the launcher's security policy.
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true } });

const hsl = (page: import("@playwright/test").Page, token: string) =>
  page.evaluate((t) => {
    const probe = document.createElement("div");
    probe.style.color = `hsl(${getComputedStyle(document.documentElement).getPropertyValue(t)})`;
    document.body.append(probe);
    const c = getComputedStyle(probe).color;
    probe.remove();
    return c;
  }, token);

test("the primitives draw from the tokens, the fonts load, the caller's class wins", async ({ page, open, shot }) => {
  await open("gallery.html");
  await expect(page.getByTestId("size")).toBeVisible();
  const body = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  expect(body).toBe(await hsl(page, "--canvas"));

  const disabled = page.getByTestId("action-disabled");
  await expect(disabled).toBeDisabled();
  const look = await disabled.evaluate((el) => {
    const s = getComputedStyle(el);
    return { opacity: s.opacity, background: s.backgroundColor, image: s.backgroundImage, border: s.borderTopColor };
  });
  expect(look).toEqual({
    opacity: "1",
    background: await hsl(page, "--raised"),
    image: "none",
    border: await hsl(page, "--line-strong"),
  });
  expect(await page.getByTestId("action").evaluate((el) => getComputedStyle(el).backgroundImage)).toContain("linear-gradient");

  const padding = await page.getByTestId("padded").evaluate((el) => getComputedStyle(el).padding);
  expect(padding).toBe("8px");

  const fonts = await page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([document.fonts.load('500 14px "Figtree"'), document.fonts.load('400 12px "JetBrains Mono"')]);
    return [...document.fonts].filter((f) => f.status === "loaded").map((f) => f.family.replace(/"/g, ""));
  });
  expect(fonts).toEqual(expect.arrayContaining(["Figtree", "JetBrains Mono"]));
  const fontRequests = await page.evaluate(() => performance.getEntriesByType("resource").filter((e) => e.name.endsWith(".woff2")).length);
  expect(fontRequests).toBe(2);

  await page.getByRole("button", { name: "Show a toast" }).click();
  await expect(page.getByRole("status").filter({ hasText: "Saved" })).toBeVisible();
  await shot("gallery");
});

test("the unit system chosen survives a reload", async ({ page, open }) => {
  await open("gallery.html");
  await expect(page.getByTestId("size")).toHaveText("14.3 MiB");
  await page.getByRole("button", { name: "Use decimal" }).click();
  await expect(page.getByTestId("size")).toHaveText("15.0 MB");
  await page.reload();
  await expect(page.getByTestId("size")).toHaveText("15.0 MB");
  expect(await page.evaluate(() => localStorage.getItem("orvane.unitSystem"))).toBe("decimal");
});

// The page's security policy as the test mode serves it, the same as the
// window's: a base element and a form submission are refused (neither
// directive falls back to default-src).
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true } });

test("the page takes no base address and submits no form", async ({ page, open, reports }) => {
  await open("bridge.html");
  const baseBefore = await page.evaluate(() => document.baseURI);
  const after = await page.evaluate(async () => {
    const base = document.createElement("base");
    base.href = "https://example.invalid/";
    document.head.append(base);
    const form = document.createElement("form");
    form.action = "/elsewhere";
    form.method = "post";
    document.body.append(form);
    const refused = new Promise<string>((ok) =>
      document.addEventListener("securitypolicyviolation", (e) => {
        if (e.effectiveDirective === "form-action") ok(e.effectiveDirective);
      }),
    );
    form.submit();
    return { base: document.baseURI, form: await refused };
  });
  expect(after).toEqual({ base: baseBefore, form: "form-action" });
  expect(reports.csp.map((r) => (r as { directive?: string }).directive ?? JSON.stringify(r))).toEqual(
    expect.arrayContaining([expect.stringContaining("base-uri"), expect.stringContaining("form-action")]),
  );
  // Refused on purpose: the reports and the engine's console lines go.
  const policyLines = () => reports.consoleErrors.filter((t) => /Content Security Policy/i.test(t));
  await expect.poll(() => policyLines().length).toBe(2);
  reports.csp.length = 0;
  reports.consoleErrors.length = 0;
});

// The keyboard's road through the built page on the real back end: Tab goes
// round the page's own controls and never out to the window, the sidebar is
// one stop so the selected game's main action follows its entry, a filled
// button's focus ring shows against its own fill, and a dialog whose content
// grows keeps what is under the pointer in place.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";

test.beforeEach(({ page }) => page.setViewportSize({ width: 1280, height: 720 }));

// What has the focus after each of `n` Tabs: its name and whether it shows.
async function tabStops(page: Page, n: number, key = "Tab"): Promise<string[]> {
  const stops: string[] = [];
  for (let i = 0; i < n; i++) {
    await page.keyboard.press(key);
    stops.push(
      await page.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        if (!e || e === document.body) return "(nothing on the page)";
        const r = e.getBoundingClientRect();
        const shown = r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
        return `${e.getAttribute("aria-label") ?? e.textContent?.trim()}${shown ? "" : " (not shown)"}`;
      }),
    );
  }
  return stops;
}

// WCAG's contrast ratio of two "rgb(...)" colours.
function contrast(a: string, b: string): number {
  const lum = (c: string) => {
    const [r, g, bl] = c
      .match(/[\d.]+/g)!
      .slice(0, 3)
      .map((v) => {
        const s = Number(v) / 255;
        return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

test("signed out, Tab goes round the sign-in screen's controls and every stop shows", async ({ page, open, harness }) => {
  scriptBoot(harness);
  harness.script("check_self_update", { ok: { available: false, ready: false, error: null } });
  await open();
  await expect(page.getByRole("heading", { name: "Sign in to play" })).toBeVisible();
  const round = ["Sign-in settings", "Hide to system tray", "Log in"];
  expect(await tabStops(page, 7)).toEqual([...round, ...round, round[0]]);
  expect(await tabStops(page, 4, "Shift+Tab")).toEqual(["Log in", "Hide to system tray", "Sign-in settings", "Log in"]);
});

test.describe("signed in", () => {
  test.use({ harnessOptions: { session: "ada" } });

  function scriptLibrary(harness: Parameters<typeof scriptBoot>[0]) {
    scriptBoot(harness, [
      { id: "night-harbor", display_name: "Night Harbor", installed_version: "1.0.0" },
      { id: "dawn-yard", display_name: "Dawn Yard", installed_version: "1.0.0" },
    ]);
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.0.0" } });
    harness.script("running_games", { ok: [] });
    harness.script("get_selected_branch", { ok: "main" });
    harness.script("list_branches", { ok: [] });
    harness.script("launch_profiles", { ok: [{ id: "desktop", name: "Desktop" }] });
    harness.script("get_selected_profile", { ok: "desktop" });
  }

  test("the library: the sidebar is one stop, the game's Launch comes next, the arrows move in the sidebar, and Tab goes round", async ({
    page,
    open,
    harness,
  }) => {
    scriptLibrary(harness);
    await open();
    await expect(page.getByTestId("main-button")).toHaveText("Launch");
    expect(await tabStops(page, 5)).toEqual(["Hide to system tray", "Night Harbor", "Launch", "Game options", "Hide to system tray"]);
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await expect(page.getByRole("button", { name: "Dawn Yard" })).toBeFocused();
    await page.keyboard.press("End");
    await expect(page.getByRole("button", { name: /^Profile:/ })).toBeFocused();
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowUp");
    await expect(page.getByRole("button", { name: /^Profile:/ })).toBeFocused();
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect(page.getByTestId("view-title")).toHaveText("Dawn Yard");
    await expect(page.getByTestId("main-button")).toHaveText("Launch");
    await expect(page.getByRole("button", { name: "Dawn Yard" })).toBeFocused();
    // Leaving and coming back lands on the selected game's entry.
    expect(await tabStops(page, 2)).toEqual(["Launch", "Game options"]);
    expect(await tabStops(page, 2, "Shift+Tab")).toEqual(["Launch", "Dawn Yard"]);
  });

  test("Profile > Redeem's focus ring stands out from the button's own fill", async ({ page, open, harness }) => {
    scriptBoot(harness);
    harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
    await open();
    await page.getByRole("button", { name: /^Profile:/ }).click();
    const card = page.getByRole("region", { name: "Redeem a code" });
    await card.getByPlaceholder("Enter your code").fill("TK-SOME-CODE");
    await page.keyboard.press("Tab");
    const redeem = card.getByRole("button", { name: "Redeem" });
    await expect(redeem).toBeFocused();
    const { shadow, fills } = await redeem.evaluate((b) => {
      const cs = getComputedStyle(b);
      return { shadow: cs.boxShadow, fills: [cs.backgroundColor, ...(cs.backgroundImage.match(/rgba?\([^)]*\)/g) ?? [])] };
    });
    // The ring is the outer shadow (the inner one is the offset gap).
    const ring = shadow.match(/rgba?\([^)]*\)/g)![1];
    for (const fill of fills.filter((f) => !f.startsWith("rgba(0, 0, 0, 0)")))
      expect(contrast(ring, fill), `ring ${ring} against ${fill}`).toBeGreaterThanOrEqual(3);
  });
});

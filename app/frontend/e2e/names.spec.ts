// Names as their owners wrote them, on the real back end: words joined by
// invisible joiners and emoji sequences show as written, initials are whole
// graphemes, every name too long for its room ends in an ellipsis inside its
// card with the whole name in its tooltip, and a long project path shows
// its end, the part that tells projects apart.
import { scriptBoot } from "./boot";
import { kpmPrefs as prefs, scriptCreateBoot } from "./kpmBoot";
import { expect, test } from "./fixtures";
import type { Harness, Json } from "./harness";
import { cutText, drawnText, sidewaysScrollers } from "./layoutProbes";
import type { Locator } from "@playwright/test";

test.use({ harnessOptions: { session: "ada" } });

const persian = "دنیای\u200Cمن";
const pride = "Pride 🏳️\u200D🌈 World";
const conjunct = "क्\u200Dष";
const family = "👩\u200D👩\u200D👧\u200D👦 Ada";
// One word of 200 characters, and one of marks stacked on letters.
const word = "Supercalifragilistic".repeat(10);
const stacked = Array.from("NightHarborNightHarborNightHarborNightHarbor", (c) => `${c}\u0336\u0301\u0317`).join("");
const deepPath = `/home/ada/Projects/${"shared-assets-folder/".repeat(183)}Harbor-final`;

async function expectEllipsis(within: Locator, text: string, what: string, tooltip: string = text) {
  const cut = await cutText(within, text);
  expect(cut.whole, `${what}: the whole text is in the page`).toBe(true);
  expect(cut.cut, `${what}: too long for its room`).toBe(true);
  expect(cut.ellipsis, `${what}: cut with an ellipsis`).toBe(true);
  expect(cut.right, `${what}: ends inside its box`).toBeLessThanOrEqual(
    (await within.boundingBox())!.x + (await within.boundingBox())!.width + 1,
  );
  expect(cut.tooltip, `${what}: whole in its tooltip`).toBe(tooltip);
  return cut;
}

// The folders before the path's last part give way with an ellipsis; the
// last part is whole and in sight.
async function expectPathEnd(within: Locator, path: string, what: string) {
  const at = path.lastIndexOf("/") + 1;
  const folders = await cutText(within, path.slice(0, at));
  expect(folders.cut && folders.ellipsis, `${what}: the folders are cut with an ellipsis`).toBe(true);
  expect(folders.tooltip, `${what}: whole in its tooltip`).toBe(path);
  const last = await cutText(within, path.slice(at));
  expect(last.cut, `${what}: the last part is whole`).toBe(false);
  expect(last.endShown, `${what}: the end is in sight`).toBe(true);
  const box = (await within.boundingBox())!;
  expect((await drawnText(within, path)).right, `${what}: ends inside its box`).toBeLessThanOrEqual(box.x + box.width);
}

const project = (name: string, path: string) => ({
  path,
  name,
  exists: true,
  unityVersion: "6000.5.9f1",
  managed: true,
  needsMigration: false,
  packageCount: 1,
  error: null,
});

function scriptProjects(harness: Harness) {
  scriptCreateBoot(harness);
  harness.script("kpm_unity", { err: "later" });
  harness.script("accelerator_status", { err: "later" });
  const projects = [
    project(persian, `/home/ada/Projects/${persian}`),
    project(pride, "/home/ada/Projects/Pride"),
    project(conjunct, "/home/ada/Projects/Ksha"),
    project(word, deepPath),
  ];
  harness.script("kpm_projects", { ok: { projectsDir: prefs.projectsDir, projects } });
  const template = {
    name: "com.roadworks.starter",
    displayName: word,
    description: "A starting point",
    version: "1.0.0",
    versions: ["1.0.0"],
    origin: "third-party",
    repository: "https://packages.example/index.json",
    repositoryName: "Roadworks",
    publisher: "Roadworks",
    unity: "6000.5.9f1",
    isTemplate: true,
    kpmType: "template",
    approved: false,
  };
  harness.script("kpm_templates", { ok: { packages: [template], definitions: [], warnings: [] } });
  harness.script("kpm_project", {
    ok: {
      summary: project(word, deepPath),
      editor: { version: "6000.5.9f1", revision: null, installed: "/opt/unity/6000.5.9f1", hubInstallUrl: null },
      packages: [],
      localPackages: [],
      updates: [],
      repositories: [],
      problems: [],
      warnings: [],
    },
  });
}

test("projects keep their joiners and emoji, and cut long names and paths with an ellipsis", async ({ page, open, harness, shot }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  scriptProjects(harness);
  await open();
  await page.getByRole("button", { name: /^Create/ }).click();
  const rows = page.getByTestId("project-row");
  await expect(rows).toHaveCount(4);
  for (const [i, name] of [persian, pride, conjunct].entries()) {
    const row = rows.nth(i);
    expect(await drawnText(row, name), `${name} as written`).toMatchObject({ whole: true });
    await expect(row).not.toContainText("[U+");
    await expect(row.getByRole("button", { name: `More actions for ${name}`, exact: true })).toBeVisible();
  }
  await expect(rows.nth(0)).toContainText(`/home/ada/Projects/${persian}`);

  const long = rows.nth(3);
  await expectEllipsis(long, word, "a 200-character name");
  await expectPathEnd(long, deepPath, "a 3,863-character path");
  expect(await sidewaysScrollers(page), "projects").toEqual([]);
  await shot("names-projects");

  await page.getByRole("button", { name: "New project" }).first().click();
  const dialog = page.getByRole("dialog", { name: "New project" });
  await expectEllipsis(dialog.getByRole("radiogroup", { name: "Template" }), word, "a template's 200-character name");
  await shot("names-new-project");
  await page.keyboard.press("Escape");

  await long.getByRole("button").first().click();
  const heading = page.getByRole("heading", { name: word });
  await expect(heading).toBeVisible();
  const header = heading.locator("xpath=../../..");
  await expectEllipsis(header, word, "the project page's heading");
  await expectPathEnd(header, deepPath, "the project page's path");
  expect(await sidewaysScrollers(page), "the project page").toEqual([]);
  await shot("names-project-page");
});

const customId = "custom-7";
const heroId = "harbor";
function scriptGames(harness: Harness) {
  const library: Json[] = [
    { id: heroId, display_name: stacked, depots: [], custom: false, installed_version: null },
    { id: customId, display_name: word, custom: true, installed_version: null },
  ];
  scriptBoot(harness, library);
  harness.script("check_for_updates", { ok: { kind: "custom" } }, { match: { gameId: customId } });
  harness.script(
    "check_for_updates",
    { ok: { kind: "available", installed_version: null, available_version: "1.1.0", install_size_bytes: 1024, download_size_bytes: 1024 } },
    { match: { gameId: heroId } },
  );
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", { ok: [] });
  harness.script("list_custom_games", {
    ok: [{ id: customId, name: word, executable: "/games/super/run.sh", args: [], working_dir: null, env: {} }],
  });
  harness.script("kpm_prefs", { ok: prefs });
  harness.script("accelerator_status", { err: "later" });
  harness.script("list_api_keys", { ok: [] });
}

test("a game's long name ends in an ellipsis in its hero, its cards and its rows", async ({ page, open, harness, shot }) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  scriptGames(harness);
  await open();
  await page
    .getByRole("navigation", { name: "Sidebar" })
    .getByRole("button", { name: /^Downloads/ })
    .click();
  const row = page.getByTestId(`row-${customId}`);
  await expectEllipsis(row, word, "an added game's name in Downloads", `Open ${word}`);
  expect(await sidewaysScrollers(page), "downloads").toEqual([]);
  await shot("names-downloads");

  await page.getByTestId(`row-${heroId}`).getByRole("button").first().click();
  await expectEllipsis(page.getByRole("main"), stacked, "the hero's title", stacked);
  await expectEllipsis(page.getByRole("region", { name: "Latest update" }), `What's new in ${stacked}`, "the patch notes heading");
  expect(await sidewaysScrollers(page), "the game page").toEqual([]);
  await shot("names-game");

  await page.getByRole("navigation", { name: "Sidebar" }).getByRole("button", { name: "Settings" }).click();
  await page.getByRole("navigation", { name: "Settings sections" }).getByRole("button", { name: "Library", exact: true }).click();
  const section = page.getByRole("region", { name: "Other games" });
  await expectEllipsis(section, word, "an added game's name in Settings");
  const name = await cutText(section, word);
  const remove = (await section.getByRole("button", { name: "Remove" }).boundingBox())!;
  expect(name.right, "the name ends before Remove").toBeLessThanOrEqual(remove.x);
  expect(await sidewaysScrollers(page), "settings").toEqual([]);
  await shot("names-settings-library");
});

test("friend requests cut long names with an ellipsis and wrap their message; an emoji family is one initial", async ({
  page,
  open,
  harness,
  shot,
}) => {
  await page.setViewportSize({ width: 1100, height: 720 });
  scriptBoot(harness);
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
  harness.script("fetch_profile", { ok: { id: "u1", name: family, username: "ada", picture: null, has_access: true } });
  const user = (id: string, name: string) => ({ user_id: id, username: null, display_name: name, picture_url: null });
  const page1 = (items: Json[]) => ({ social: { requests: { items, page_info: { end_cursor: null, has_next_page: false } } } });
  harness.script(
    "chat_request",
    { ok: page1([{ id: "r1", from: user("u7", word), to: user("u1", "Ada"), message: word }]) },
    { match: { op: "SocialFriendRequests", variables: { direction: "INCOMING" } } },
  );
  harness.script(
    "chat_request",
    { ok: page1([{ id: "r2", from: user("u1", "Ada"), to: user("u8", word), message: null }]) },
    { match: { op: "SocialFriendRequests", variables: { direction: "OUTGOING" } } },
  );
  await open();
  // The sidebar's avatar: the family is one grapheme, then Ada's A.
  await expect(page.locator(`[data-text="👩\u200D👩\u200D👧\u200D👦A"]`).first()).toBeAttached();
  await page.getByRole("button", { name: /^Friends & Chat/ }).click();
  await page.getByRole("radio", { name: "Friends" }).click();
  const incoming = page.getByRole("button", { name: `Accept ${word}'s friend request` }).locator("xpath=../..");
  await expectEllipsis(incoming, word, "the asker's name");
  const message = await drawnText(incoming.locator("p"), `“${word}”`);
  expect(message.right, "the message wraps inside its row").toBeLessThanOrEqual(
    (await incoming.boundingBox())!.x + (await incoming.boundingBox())!.width,
  );
  const outgoing = page.getByRole("button", { name: "Cancel", exact: true }).locator("xpath=../..");
  await expectEllipsis(outgoing, word, "the asked's name");
  expect(await sidewaysScrollers(page), "friends").toEqual([]);
  await shot("names-friend-requests");
});

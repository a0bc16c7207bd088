// The game page of the built page on the real back end, the game commands
// scripted per game and launch mode: a refused launch, the options dialog
// with a confirmed uninstall, and the custom-game dialog's file picker.
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";
import type { Harness } from "./harness";

// The service is reached (it answers 503), so friends' presence is shown.
test.use({ harnessOptions: { session: "ada", busyService: true } });

const vrId = "TolmekVr0Catalogue0Id";
const customId = "custom-7";

function scriptGames(harness: Harness) {
  scriptBoot(harness, [
    { id: vrId, display_name: "Tolmek", installed_version: "1.4.0" },
    { id: customId, display_name: "Space Game", custom: true, installed_version: null },
  ]);
  harness.script("check_for_updates", { ok: { kind: "up_to_date", version: "1.4.0" } }, { match: { gameId: vrId } });
  harness.script("check_for_updates", { ok: { kind: "custom" } }, { match: { gameId: customId } });
  harness.script("running_games", { ok: [] });
  harness.script("get_selected_branch", { ok: "main" });
  harness.script("list_branches", {
    ok: [
      { branch: "main", build_version: "1.4.0", description: "Stable", access: "" },
      { branch: "beta", build_version: "1.5.0-rc1", description: null, access: "testers" },
    ],
  });
  harness.script(
    "launch_profiles",
    {
      ok: [
        { id: "desktop", name: "Desktop" },
        { id: "steamvr", name: "SteamVR" },
      ],
    },
    { match: { gameId: vrId } },
  );
  harness.script("get_selected_profile", { ok: "desktop" });
  harness.script("get_launch_options", { ok: { values: { args: [], env: {} }, defaults: { args: [], env: {} }, customized: false } });
  harness.script("dry_run_launch", {
    ok: {
      spawned: false,
      executable: null,
      args: [],
      env: {},
      working_dir: null,
      profile_id: "desktop",
      note: "dry-run: no process spawned",
    },
  });
  harness.script(
    "chat_request",
    {
      ok: {
        social: {
          friendsPresence: [
            {
              user: { user_id: "u7", display_name: "Bo" },
              presence: { state: "IN_INSTANCE", place_name: "Harbour", joinable: true, instance_id: "i1" },
            },
            { user: { user_id: "u8", username: "cy" }, presence: { state: "ONLINE" } },
          ],
        },
      },
    },
    // Its own script beside the boot's empty one (which matches the name alone).
    { match: { op: "SocialFriendsPresence", variables: {} } },
  );
}

test("a refused launch shows its error as a toast", async ({ page: tab, open, harness, shot }) => {
  scriptGames(harness);
  harness.script(
    "launch_game",
    { err: "The game isn't fully installed - its last install or update didn't finish." },
    { match: { gameId: vrId, req: { profile_id: "desktop" } } },
  );
  await open();
  await expect(tab.getByRole("radiogroup", { name: "Play in" })).toBeVisible();
  await expect(tab.getByTestId("status-strip")).toHaveText("Up to date");
  await expect(tab.getByRole("region", { name: "Friends in Tolmek" })).toContainText("In Harbour");
  await shot("game-vr");

  await tab.getByRole("button", { name: "Launch", exact: true }).click();
  const launch = await harness.waitForCall("launch_game", {}, { answered: true });
  expect(launch.args).toEqual({ gameId: vrId, req: { profile_id: "desktop", extra_args: [] } });
  await expect(tab.getByText("Launch failed: The game isn't fully installed - its last install or update didn't finish.")).toBeVisible();
  await expect(tab.getByRole("button", { name: "Launch", exact: true })).toBeEnabled();
});

test("the options dialog closes on Escape; its Uninstall asks the shell first, then uninstalls", async ({ page: tab, open, harness }) => {
  scriptGames(harness);
  harness.script("uninstall_app", { ok: [] }, { match: { appId: vrId } });
  await open();
  const options = tab.getByRole("button", { name: "Game options" });
  await options.click();
  const dialog = tab.getByRole("dialog", { name: "Game options - Tolmek" });
  await expect(dialog.getByRole("region", { name: "Channel" })).toContainText("testers · v1.5.0-rc1");
  await tab.keyboard.press("Escape");
  await expect(dialog).toHaveCount(0);

  await options.click();
  await dialog.getByRole("button", { name: "Manage install" }).click();
  harness.answerDialog({ message: "Ok" });
  await dialog.getByRole("button", { name: "Uninstall" }).click();
  await expect(dialog).toHaveCount(0);
  const uninstall = await harness.waitForCall("uninstall_app", {}, { answered: true });
  expect(uninstall.args).toEqual({ appId: vrId });
  const asked = harness.shellRecords().filter((r) => r.kind === "message");
  expect(asked).toHaveLength(1);
  expect(asked[0].detail).toMatchObject({
    title: "Uninstall Tolmek",
    kind: "warning",
    message: "Uninstall Tolmek? Installed game files will be deleted. Your account and settings are unaffected.",
    answer: "Ok",
  });
});

test("the custom-game dialog focuses the executable and Browse fills it from the file picker", async ({ page: tab, open, harness }) => {
  scriptGames(harness);
  harness.script("list_custom_games", {
    ok: [{ id: customId, name: "Space Game", executable: "/games/space/run.sh", args: ["--fast"], working_dir: null, env: {} }],
  });
  await open();
  await tab
    .getByRole("navigation", { name: "Sidebar" })
    .getByRole("button", { name: /Space Game/ })
    .click();
  await tab.getByRole("button", { name: "Game options" }).click();
  await tab.getByRole("button", { name: "Edit name, executable and arguments" }).click();
  const dialog = tab.getByRole("dialog", { name: "Edit game" });
  const executable = dialog.getByRole("textbox", { name: "Executable" });
  await expect(executable).toBeFocused();
  await expect(executable).toHaveValue("/games/space/run.sh");

  harness.answerDialog({ open: ["/games/space/bin/space.x86_64"] });
  await dialog.getByRole("button", { name: "Browse", exact: true }).click();
  await expect(executable).toHaveValue("/games/space/bin/space.x86_64");
  const picker = await harness.waitForCall("plugin:dialog|open", {}, { answered: true });
  expect(picker.args).toEqual({
    options: { directory: false, multiple: false, title: "Choose the game executable", defaultPath: "/games/space" },
  });
  // The name was the user's: browsing leaves it.
  await expect(dialog.getByRole("textbox", { name: "Name" })).toHaveValue("Space Game");
});

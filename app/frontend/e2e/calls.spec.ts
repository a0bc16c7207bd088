// A call link on the real back end: the desktop's k-launcher://call link
// goes through the launcher's router, which parks the id and tells the page;
// the page takes it, reads the call and rings; the browser answer goes to
// the shell's opener.
import { scriptBoot } from "./boot";
import { expect, test } from "./fixtures";

test("a call link rings the dialog, and Answer in browser opens the call page", async ({ page, open, harness, shot }) => {
  scriptBoot(harness);
  harness.real("call_take_link", "game_session_attached");
  harness.script("current_session", { ok: { authenticated: true, user_handle: "ada" } });
  harness.script("fetch_profile", { ok: { id: "u1", name: "Ada", username: "ada", picture: null, has_access: true } });
  harness.script(
    "chat_request",
    {
      ok: { social: { friendsPresence: [{ user: { user_id: "u7", display_name: "Bo", username: "bo" }, presence: { state: "ONLINE" } }] } },
    },
    // Its own script beside the boot's empty one (which matches the name alone).
    { match: { op: "SocialFriendsPresence", variables: {} } },
  );
  harness.script("chat_request", { ok: { calls: { mine: [] } } }, { match: { op: "CallsRinging" } });
  harness.script(
    "chat_request",
    {
      ok: {
        calls: {
          call: {
            id: "12345",
            created_by: "u7",
            status: "RINGING",
            participants: [{ user_id: "u1", status: "INVITED", invited_by: "u7" }],
          },
        },
      },
    },
    { match: { op: "CallsCall", variables: { id: "12345" } } },
  );
  await open();
  await harness.waitForCall("plugin:event|listen", { event: "call-link" }, { answered: true });
  harness.deliverLink("k-launcher://call/12345");

  const taken = await harness.waitForCall("call_take_link", {}, { answered: true });
  await expect
    .poll(() =>
      harness
        .calls()
        .filter((c) => c.cmd === "call_take_link")
        .map((c) => c.answer),
    )
    .toContainEqual({ ok: "12345" });
  expect(taken.cmd).toBe("call_take_link");
  expect(harness.events()).toContainEqual({ event: "call-link", payload: "12345" });

  const dialog = page.getByRole("alertdialog", { name: "Bo" });
  await expect(dialog).toBeVisible();
  await expect(dialog.getByText("@bo")).toBeVisible();
  await expect(dialog.getByRole("button", { name: "Answer in game" })).toBeFocused();
  await shot("incoming-call");

  await dialog.getByRole("button", { name: "Answer in browser" }).click();
  const opened = await harness.waitForCall("plugin:opener|open_url", {}, { answered: true });
  expect(opened.args).toEqual({ url: "https://www.tolmek.example/call/12345" });
  await expect.poll(() => harness.shellRecords()).toContainEqual({ kind: "open", detail: "https://www.tolmek.example/call/12345" });
  await expect(dialog).toHaveCount(0);
});

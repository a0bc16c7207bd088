// The access prompt of a local program on the built page and the real back
// end: at the smallest windows, with every detail open, the answers stay on
// screen and the body scrolls; the focus starts in the dialog.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";

test.use({ harnessOptions: { session: "ada" } });

// An unsigned program that says everything about itself: the tallest prompt.
const request = {
  requestId: 41,
  identity: {
    pid: 4242,
    imageName: "UnityEditor.exe",
    imagePath: "/opt/unity/Editor/6000.5.9f1/Editor/UnityEditor.exe",
    projectPathFromCommandLine: "/home/ada/Projects/A rather long project name for the prompt/",
    signature: { state: "unsigned", reason: "the file is not signed" },
  },
  clientName: "tolmek-sdk",
  clientVersion: "3.2.1",
  purpose: "Upload the world 'Harbour at night' and manage its content versions",
  projectPathClaimed: null,
  projectNameClaimed: null,
  canAlwaysAllow: false,
};

// The box of a locator against the window: inside it, top to bottom.
async function inWindow(page: Page, name: string) {
  const box = await page.getByRole("alertdialog").getByRole("button", { name, exact: true }).boundingBox();
  const height = page.viewportSize()!.height;
  expect(box, name).not.toBeNull();
  expect(box!.y, `${name} top`).toBeGreaterThanOrEqual(0);
  expect(box!.y + box!.height, `${name} bottom`).toBeLessThanOrEqual(height);
}

for (const size of [
  { width: 1024, height: 640 },
  { width: 1280, height: 720 },
]) {
  test(`at ${size.width}x${size.height} the open details scroll and Refuse and Allow once stay on screen`, async ({
    page,
    open,
    harness,
    shot,
  }) => {
    await page.setViewportSize(size);
    scriptBoot(harness);
    await open();
    await expect(page.getByTestId("view-title")).toHaveText("Library");
    await harness.emit("peer-access-request", request);

    const dialog = page.getByRole("alertdialog");
    await expect(dialog.getByRole("heading")).toHaveText("UnityEditor (says it is Tolmek SDK) wants to use your Orvane account");
    // An unsigned program gets no focused Allow, but the focus is in the dialog.
    await expect.poll(() => dialog.evaluate((d) => d.contains(document.activeElement))).toBe(true);
    await expect(dialog.getByRole("button", { name: "Allow once" })).not.toBeFocused();
    await expect(dialog.getByText("The file is not signed. Shown only because developer mode is on.", { exact: false })).toBeVisible();

    await dialog.getByRole("button", { name: "Details" }).click();
    await expect(dialog.getByText("Once: until this program closes.", { exact: false })).toBeAttached();
    await inWindow(page, "Refuse");
    await inWindow(page, "Allow once");
    const body = dialog.locator("[data-part=body]");
    const [scrollHeight, clientHeight] = await body.evaluate((b) => [b.scrollHeight, b.clientHeight]);
    expect(scrollHeight, "the body holds more than it shows").toBeGreaterThan(clientHeight);
    await shot(`access-details-${size.width}x${size.height}`);

    // The last fact is reached by scrolling the body, the answers unmoved.
    await dialog.getByText("Process id").scrollIntoViewIfNeeded();
    await expect(dialog.getByText("4242")).toBeInViewport();
    await inWindow(page, "Allow once");

    harness.script("respond_peer_access", { ok: { pending: [], granted: [], allowedProjects: [] } });
    await dialog.getByRole("button", { name: "Refuse" }).click();
    const answer = await harness.waitForCall("respond_peer_access", {}, { answered: true });
    expect(answer.args).toMatchObject({ requestId: 41, decision: "deny" });
    await expect(dialog).toHaveCount(0);
  });
}

test("a signed program's prompt says who checked the signature, and opening the details leaves the toggle under the pointer", async ({
  page,
  open,
  harness,
}) => {
  scriptBoot(harness);
  await open();
  await expect(page.getByTestId("view-title")).toHaveText("Library");
  await harness.emit("peer-access-request", {
    ...request,
    requestId: 42,
    identity: { ...request.identity, signature: { state: "verified", signer: "Tolmek Studios" } },
  });
  const dialog = page.getByRole("alertdialog");
  await expect(dialog.getByText("UnityEditor, signed by Tolmek Studios")).toBeVisible();
  await expect(dialog.getByText("Signature checked by the launcher on this computer.")).toBeVisible();
  await expect(dialog).not.toContainText("Windows");

  const toggle = dialog.getByRole("button", { name: "Details" });
  const before = (await toggle.boundingBox())!;
  await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
  const hide = dialog.getByRole("button", { name: "Hide details" });
  await expect(hide).toBeVisible();
  await expect(dialog.getByText("Process id")).toBeAttached();
  const after = (await hide.boundingBox())!;
  expect(Math.round(after.y), "the toggle's top").toBe(Math.round(before.y));
  // A second click on the same spot closes them again.
  await page.mouse.click(before.x + before.width / 2, before.y + before.height / 2);
  await expect(dialog.getByRole("button", { name: "Details" })).toBeVisible();
  harness.script("respond_peer_access", { ok: { pending: [], granted: [], allowedProjects: [] } });
  await dialog.getByRole("button", { name: "Refuse" }).click();
  await expect(dialog).toHaveCount(0);
});

// The access prompt of a local program on the built page and the real back
// end: at the smallest windows, with every detail open, the answers stay on
// screen and the body scrolls; the focus starts in the dialog; and nothing a
// program sends, however long, covers the title or the answers.
import { scriptBoot } from "./boot";
import { expect, test, type Page } from "./fixtures";

test.use({ harnessOptions: { session: "ada" } });

// An unsigned program that says everything about itself: the tallest prompt.
const request = {
  requestId: 41,
  identity: {
    pid: 4242,
    startedAt: "1700000000",
    imageName: "UnityEditor.exe",
    imagePath: "/opt/unity/Editor/6000.5.9f1/Editor/UnityEditor.exe",
    commandLine: null,
    projectPathFromCommandLine: "/home/ada/Projects/A rather long project name for the prompt/",
    signature: { state: "unsigned", reason: "the file is not signed" } as Record<string, string>,
    sameLogonSession: true,
    sameUser: true,
  },
  clientName: "tolmek-sdk",
  clientVersion: "3.2.1",
  purpose: "Upload the world 'Harbour at night' and manage its content versions",
  projectPathClaimed: null as string | null,
  projectNameClaimed: null as string | null,
  canAlwaysAllow: false,
  receivedAt: 1700000000,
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

// 4,000 characters of a sentence that reads like the launcher's own.
const long = (start: string) => (start + "Unity Editor wants to use your Orvane account. ".repeat(90)).slice(0, 4000);

// The element is inside the window and is what a click at its centre reaches,
// with the open tooltip made hittable for the check (it lets the pointer through).
async function uncovered(page: Page, name: string, what: string) {
  const dialog = page.getByRole("alertdialog");
  const target = name === "title" ? dialog.getByRole("heading") : dialog.getByRole("button", { name, exact: true });
  const seen = await target.evaluate((el) => {
    const tip = document.querySelector<HTMLElement>("[role=tooltip]");
    if (tip) tip.style.pointerEvents = "auto";
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (tip) tip.style.pointerEvents = "";
    const t = tip?.getBoundingClientRect();
    return {
      inWindow: r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth,
      reached: hit !== null && el.contains(hit),
      hit: hit?.outerHTML.slice(0, 80) ?? "nothing",
      overlaps: !!t && t.left < r.right && r.left < t.right && t.top < r.bottom && r.top < t.bottom,
    };
  });
  expect(seen.inWindow, `${what}: ${name} inside the window`).toBe(true);
  expect(seen.reached, `${what}: ${name} is reached at its centre, not ${seen.hit}`).toBe(true);
  expect(seen.overlaps, `${what}: the tooltip over ${name}`).toBe(false);
}

for (const signature of [
  { state: "unsigned", reason: long("the file ") },
  { state: "verified", signer: long("Tolmek ") },
] as Record<string, string>[]) {
  test(`a ${signature.state} program that sends 4,000 characters in every field leaves the title and the answers in sight and uncovered, tooltips open or not`, async ({
    page,
    open,
    harness,
    shot,
  }) => {
    await page.setViewportSize({ width: 1280, height: 720 });
    scriptBoot(harness);
    await open();
    await expect(page.getByTestId("view-title")).toHaveText("Library");
    await harness.emit("peer-access-request", {
      ...request,
      requestId: 43,
      identity: {
        ...request.identity,
        imageName: long("Unity Editor "),
        imagePath: long("/home/ada/"),
        commandLine: long("unity -projectPath "),
        projectPathFromCommandLine: long("/home/ada/"),
        signature,
      },
      clientName: long("tolmek-sdk "),
      clientVersion: long("3."),
      purpose: long("Upload "),
      projectPathClaimed: long("/home/ada/"),
      projectNameClaimed: long("World "),
      canAlwaysAllow: true,
    });
    const dialog = page.getByRole("alertdialog");
    await expect(dialog.getByRole("heading")).toContainText("wants to use your Orvane account");
    await dialog.getByRole("button", { name: "Details" }).click();
    const answers = ["Refuse", "Always allow this project", "Allow once"];
    for (const name of ["title", "Details", ...answers]) await uncovered(page, name === "Details" ? "Hide details" : name, "no tooltip");

    const tooltips = [
      ["the program's path", dialog.locator("dl").first().locator("[data-tooltip]").first()],
      ["the project's path", dialog.locator("dl").first().locator("[data-tooltip]").nth(1)],
      ["the always button", dialog.getByRole("button", { name: "Always allow this project" })],
    ] as const;
    for (const [what, anchor] of tooltips) {
      await page.mouse.move(0, 0);
      await expect(page.getByRole("tooltip")).toHaveCount(0);
      // Its top brought into the body's view first: a scroll hides a tooltip.
      await anchor.evaluate((el) => el.scrollIntoView({ block: "start" }));
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const at = (await anchor.boundingBox())!;
      await page.mouse.move(at.x + 12, at.y + 12);
      const tip = page.getByRole("tooltip");
      await expect(tip, what).toBeVisible();
      const box = (await tip.boundingBox())!;
      expect(box.height, `${what}: the tooltip's height`).toBeLessThanOrEqual(222);
      expect(box.width, `${what}: the tooltip's width`).toBeLessThanOrEqual(322);
      for (const name of ["title", ...answers]) await uncovered(page, name, what);
    }
    await shot(`access-long-fields-${signature.state}`);

    harness.script("respond_peer_access", { ok: { pending: [], granted: [], allowedProjects: [] } });
    await dialog.getByRole("button", { name: "Refuse" }).click();
    await expect(dialog).toHaveCount(0);
  });
}

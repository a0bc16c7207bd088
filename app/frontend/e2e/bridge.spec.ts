// The page's bridge module on a fixture page: events from the harness reach
// a listener until it is unlistened.
import { expect, test } from "./fixtures";

test.use({ harnessOptions: { fixturePages: true } });

test("an emit reaches a listener and stops after unlisten", async ({ page, open, harness }) => {
  await open("bridge.html");
  await expect(page.getByTestId("listening")).toHaveText("yes");
  await harness.emit("harness-ping", { n: 1 });
  await harness.emit("harness-ping", "two");
  await expect(page.getByTestId("pings").locator("li")).toHaveText(['{"n":1}', '"two"']);

  await page.getByRole("button", { name: "Stop listening" }).click();
  await expect(page.getByTestId("listening")).toHaveText("stopped");
  const unlisten = await harness.waitForCall("plugin:event|unlisten", { event: "harness-ping" }, { answered: true });
  expect(unlisten.answer).toEqual({ ok: null });
  await harness.emit("harness-ping", 3);
  // A later event to another listener shows that the stopped one had its chance.
  await harness.waitForCall("plugin:event|listen", { event: "orvane://blur" }, { answered: true });
  harness.focus(false);
  await expect(page.getByTestId("focus")).toHaveText("blurred");
  await expect(page.getByTestId("pings").locator("li")).toHaveCount(2);
});

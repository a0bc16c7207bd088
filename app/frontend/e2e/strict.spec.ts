// The harness's network guard: the back end reaches nothing outside the
// loopback range, and says so.
import { expect, invokeFromPage, test } from "./fixtures";

// A key of no one's: the feed is asked, and the guard refuses it.
const someKey =
  "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkKUldUZUVHWGYxbEZpdFNOc2tkUUpBcGR5QVhkS1h2U0NGUkZCUTc4VVd3dUd4RFAwZzhHUE9neTEK";
test.use({ harnessOptions: { updateEndpoint: "http://192.0.2.1/latest.json", updatePubkey: someKey } });

test("a feed outside the loopback range is refused before connecting, and reported", async ({ page, open, harness }) => {
  await open();
  const answer = await invokeFromPage(page, "check_self_update");
  expect(JSON.stringify(answer)).toContain("192.0.2.1");
  await expect.poll(() => harness.refused()).toEqual(["192.0.2.1"]);
  harness.takeRefused();
});

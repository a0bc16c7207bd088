// The service's failures are told by the contract's words alone: with every
// text re-worded there, each is still told apart, and the old words are not.
import { describe, expect, it, vi } from "vitest";

vi.mock("./generated/contract", async (importOriginal: () => Promise<typeof import("./generated/contract")>) =>
  (await import("../test/rewordedErrorKinds")).rewordedContract(importOriginal),
);

const { contextSeparator, leadOf, textPattern } = await import("./errorKinds");
const { failureWords, serviceErrorText, updateCheckFailure } = await import("./serviceError");
const { takesNoSelfUpdates } = await import("./selfUpdate");

describe("a back-end text as a pattern", () => {
  it.each([
    // [text, values, matched, not matched]
    ["no data received for {} ms", ["\\d+"], "x: no data received for 30000 ms", "no data received for soon ms"],
    ["{} {}: {}", ["\\d{3}", "[^:]*", ""], "404 Not Found: {}", "40 Not Found: "],
    ["(a.b) [c]? {}", [], "(a.b) [c]? anything", "(aXb) [c]? anything"],
    ["a {} b {} c", ["1"], "a 1 b whatever c", "a 2 b x c"],
  ])("%s", (text, values, matched, notMatched) => {
    const pattern = new RegExp(textPattern(text, values));
    expect(pattern.test(matched)).toBe(true);
    expect(pattern.test(notMatched)).toBe(false);
  });

  it("has the words before its first value, and the context's separator", () => {
    expect(leadOf("Could not reach {}: {}")).toBe("Could not reach ");
    expect(leadOf("no value")).toBe("no value");
    expect(contextSeparator).toBe(" >> ");
  });
});

describe("the service's failures, re-worded in the contract", () => {
  it.each([
    ["The service API is out of reach -> GET /v1/x >> silent for 30000 ms", "The Orvane service stopped answering.", true],
    [
      "The service API is out of reach -> GET /v1/x >> No way to the service - it refused; Mind the wire or proxy (detail)",
      "Couldn't reach the Orvane service: it refused. Mind the wire or proxy, then try again.",
      true,
    ],
    ["The service API is out of reach -> identity.me said busy [maintenance]", "The Orvane service is busy right now.", true],
    ["The service API is out of reach -> status 503 Service Unavailable - down", "The Orvane service is having trouble right now", true],
    ['status 404 Not Found - {"error":"no version"}', "The Orvane service could not find what was asked for (no version).", false],
    // The old words are no longer the back end's: the text is shown as it came.
    ["Could not reach the launcher API: no data received for 30000 ms", "Could not reach the launcher API", false],
  ])("%s", (raw, start, retry) => {
    const words = failureWords(raw);
    expect(words.text.startsWith(start), words.text).toBe(true);
    expect(words.retry).toBe(retry);
  });

  it("reads a refusal's body and a not-found update check by them", () => {
    expect(serviceErrorText('GET /v1/client/version >> status 502 Bad Gateway - {"error":"upstream is down"}')).toBe(
      "GET /v1/client/version >> upstream is down",
    );
    expect(updateCheckFailure('status 404 Not Found - {"error":"no version"}').retry).toBe(true);
    expect(updateCheckFailure('404 Not Found: {"error":"no version"}').retry).toBe(false);
  });

  it("tells a build without self-updates by them", () => {
    expect(takesNoSelfUpdates({ error: "Self-updates are off: no key." })).toBe(true);
    expect(takesNoSelfUpdates({ error: "This build takes no self-updates: no key." })).toBe(false);
  });
});

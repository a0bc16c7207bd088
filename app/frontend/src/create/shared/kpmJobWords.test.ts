// A job's cancel, network failures and waits are told by the contract's words
// alone: with every text re-worded there, each is still told apart.
import { describe, expect, it, vi } from "vitest";

vi.mock("../../api/generated/contract", async (importOriginal: () => Promise<typeof import("../../api/generated/contract")>) =>
  (await import("../../test/rewordedErrorKinds")).rewordedContract(importOriginal),
);

const { isCancelled, isQuiet, nextWait, withAdvice } = await import("./kpmJobText");

describe("a job's words, re-worded in the contract", () => {
  it("tells a cancel, with or without its context", () => {
    expect(isCancelled("stopped by you")).toBe(true);
    expect(isCancelled("Adding x >> stopped by you")).toBe(true);
    expect(isCancelled("cancelled")).toBe(false);
  });

  it.each([
    ["the wire cut", "the wire cut. Check your connection and try again."],
    [
      "No way to the CDN - it did not answer; Mind the wire",
      "No way to the CDN - it did not answer; Mind the wire. Try again once it answers.",
    ],
    ["silent for 30000 ms", "silent for 30000 ms. Check your connection and try again."],
    // No longer a word of the contract's network failures.
    ["connection refused", "connection refused."],
  ])("advises on a network failure: %s", (error, text) => {
    expect(withAdvice(error)).toBe(text);
  });

  it("keeps the failure a silent request was retried after, until it answers", () => {
    const retried = nextWait(null, { subject: "https://r.example", words: "wire cut - again in 2 s" });
    const quiet = nextWait(retried, { subject: "https://r.example", words: "still nothing" });
    expect(quiet && isQuiet(quiet)).toBe(true);
    expect(quiet?.after).toBe("wire cut");
    expect(nextWait(quiet, { subject: "https://r.example", words: "got it" })).toBeNull();
  });
});

import { describe, expect, it } from "vitest";
import { initials } from "./initials";

describe("initials", () => {
  it.each([
    ["alpha", "AL"],
    ["", "?"],
    ["   ", "?"],
    ["Red Blue Green", "RB"],
    ["  night  harbor ", "NH"],
    ["👩\u200D👩\u200D👧\u200D👦 Ada", "👩\u200D👩\u200D👧\u200D👦A"],
    ["🇫🇷🇩🇪", "🇫🇷🇩🇪"],
    ["e\u0301cole", "E\u0301C"],
  ])("%j gives %s", (label, expected) => expect(initials(label)).toBe(expected));
});

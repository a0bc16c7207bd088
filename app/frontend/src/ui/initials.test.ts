import { describe, expect, it } from "vitest";
import { initials } from "./initials";

describe("initials", () => {
  it.each([
    ["alpha", "AL"],
    ["", "?"],
    ["   ", "?"],
    ["Red Blue Green", "RB"],
    ["  night  harbor ", "NH"],
  ])("%j gives %s", (label, expected) => expect(initials(label)).toBe(expected));
});

import { describe, expect, it } from "vitest";
import { buildSettings } from "../buildSettings";
import { canSwitch } from "./endpoints";

describe("the endpoint switch", () => {
  it.each([
    ["blank custom text", "custom", "  ", "http://10.0.0.5", false],
    ["production with no developer address", "production", "", null, false],
    ["production away from a developer address", "production", "", "http://10.0.0.5", true],
    ["local while local is set", "local", "", buildSettings.localApiBaseUrl, false],
    ["a new custom address", "custom", " https://api.test ", null, true],
  ] as const)("%s", (_, choice, text, current, enabled) => expect(canSwitch(choice, text, current)).toBe(enabled));
});

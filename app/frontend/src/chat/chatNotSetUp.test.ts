// Chat that is not set up is told by the contract's code and message alone.
import { describe, expect, it, vi } from "vitest";

vi.mock("../api/generated/contract", async (importOriginal: () => Promise<typeof import("../api/generated/contract")>) =>
  (await import("../test/rewordedErrorKinds")).rewordedContract(importOriginal),
);

const { chatErrorText, chatRetryCanHelp, isChatNotSetUp } = await import("./chatErrors");

describe("chat not set up, re-worded in the contract", () => {
  it("is told by the contract's code and message", () => {
    const notSetUp = { code: "NO_CHAT", reason: null, message: "no chat here" };
    expect(isChatNotSetUp(notSetUp)).toBe(true);
    expect(chatErrorText(notSetUp)).toBe("Chat is not set up for this launcher.");
    expect(chatRetryCanHelp(notSetUp)).toBe(false);
    expect(isChatNotSetUp({ code: "UNAVAILABLE", reason: null, message: "chat is not available on this endpoint" })).toBe(false);
  });
});

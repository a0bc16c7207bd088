// @vitest-environment jsdom
// The add-repository dialog says beside its button what keeps it off.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeBridge, removeFakeBridge } from "../../test/fakeBridge";
import { AddRepositoryDialog, whyAddIsOff } from "./AddRepositoryDialog";

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

const trust = "Tick “I trust packages from this repository” to add it.";
const row = (name: string, value: string) => ({ name, value });

describe("why Add repository is off", () => {
  it.each([
    ["", true, [], { text: "Enter the repository's listing URL.", at: "button" }],
    ["ftp://r.example/index.json", false, [], { text: "Use an http(s) URL.", at: "url" }],
    ["https://r.example/index.json", false, [row("X-Token", " ")], { text: "Give each header a value, or remove it.", at: "button" }],
    ["https://r.example/index.json", false, [], { text: trust, at: "button" }],
    ["https://r.example/index.json", true, [row(" ", "")], null],
  ])("%j trusted %s with headers %j: %j", (url, trusted, rows, off) => {
    expect(whyAddIsOff(url, trusted, rows)).toEqual(off);
  });

  // The button's description is what a screen reader reads with it.
  const description = (button: HTMLElement) => document.getElementById(button.getAttribute("aria-describedby") ?? "")?.textContent ?? null;

  it.each([
    ["typed in", null],
    ["from a link", "https://r.example/index.json"],
  ])("added %s, the trust box is named beside the disabled button until it is ticked", (_, initialUrl) => {
    installFakeBridge({});
    render(<AddRepositoryDialog initialUrl={initialUrl} onClose={() => {}} />);
    if (!initialUrl) fireEvent.change(screen.getByPlaceholderText(/index\.json$/), { target: { value: "https://r.example/index.json" } });
    const add = screen.getByRole("button", { name: "Add repository" }) as HTMLButtonElement;
    expect([add.disabled, description(add)]).toEqual([true, trust]);
    expect(screen.getByText(trust)).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "I trust packages from this repository" }));
    expect([add.disabled, description(add)]).toEqual([false, null]);
    expect(screen.queryByText(trust)).toBeNull();
  });

  it("a bad address is described by the field's own error, not said twice", () => {
    installFakeBridge({});
    render(<AddRepositoryDialog onClose={() => {}} />);
    fireEvent.change(screen.getByPlaceholderText(/index\.json$/), { target: { value: "ftp://r.example/x" } });
    const add = screen.getByRole("button", { name: "Add repository" });
    expect(description(add)).toBe("Use an http(s) URL.");
    expect(screen.getAllByText("Use an http(s) URL.")).toHaveLength(1);
  });
});

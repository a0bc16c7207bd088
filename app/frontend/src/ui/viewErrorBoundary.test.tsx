// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it, vi } from "vitest";
import { ViewErrorBoundary } from "./viewErrorBoundary";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it("a view that throws while rendering leaves the rest of the window, says so, and can be shown again", () => {
  const error = vi.spyOn(console, "error").mockImplementation(() => {});
  let broken = true;
  function Conversation() {
    if (broken) throw new TypeError("body.matchAll is not a function");
    return <p>Up for a round?</p>;
  }
  render(
    <div>
      <nav>Sidebar</nav>
      <ViewErrorBoundary name="chat">
        <Conversation />
      </ViewErrorBoundary>
    </div>,
  );
  expect(screen.getByText("Sidebar")).toBeTruthy();
  expect(screen.getByRole("alert").textContent).toContain("The chat view ran into a problem");
  expect(error.mock.calls.some((c) => String(c[0]).includes("the chat view failed to render"))).toBe(true);
  broken = false;
  fireEvent.click(screen.getByRole("button", { name: "Show again" }));
  expect(screen.getByText("Up for a round?")).toBeTruthy();
});

// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Alert } from "./alert";
import { DialogHeader } from "./dialog";
import { mergeClasses } from "./mergeClasses";
import { Progress } from "./progress";
import { Switch } from "./switch";
import { InitialsTile, MonoValue } from "./values";

afterEach(() => cleanup());

describe("primitives", () => {
  it("a Switch whose onClick cancels the default never reports a change", async () => {
    const changed = vi.fn();
    const { rerender } = render(<Switch checked={false} onCheckedChange={changed} onClick={(e) => e.preventDefault()} />);
    await userEvent.click(screen.getByRole("switch"));
    expect(changed).not.toHaveBeenCalled();
    rerender(<Switch checked={false} onCheckedChange={changed} />);
    await userEvent.click(screen.getByRole("switch"));
    expect(changed).toHaveBeenCalledWith(true);
    expect(screen.getByRole("switch")).toHaveAttribute("data-state", "unchecked");
  });

  it.each([
    ["Ada Lovelace Byron", "AL"],
    ["  grace   hopper ", "GH"],
    ["   ", "?"],
    ["", "?"],
  ])("InitialsTile of %j shows %s", (name, text) => {
    render(<InitialsTile name={name} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it("MonoValue shows a dash for an empty or missing value", () => {
    render(
      <>
        <MonoValue value="" data-testid="empty" />
        <MonoValue data-testid="none" />
        <MonoValue value="/games/x" data-testid="set" />
      </>,
    );
    expect(screen.getByTestId("empty")).toHaveTextContent("—");
    expect(screen.getByTestId("none")).toHaveTextContent("—");
    expect(screen.getByTestId("set")).toHaveAttribute("data-tooltip", "/games/x");
  });

  it("a DialogHeader without onClose has no close button and keeps 18 px on the right", () => {
    const { container, rerender } = render(<DialogHeader>Title</DialogHeader>);
    expect(screen.queryByRole("button")).toBeNull();
    expect(container.firstElementChild).toHaveClass("pr-[18px]");
    const close = vi.fn();
    rerender(<DialogHeader onClose={close}>Title</DialogHeader>);
    expect(screen.getByRole("button", { name: "Close" })).toHaveAttribute("data-tooltip", "Close");
    expect(container.firstElementChild).toHaveClass("pr-2");
    expect(container.firstElementChild).not.toHaveClass("pr-[18px]");
  });

  it("a caller's class replaces the component's for the same property", () => {
    render(<Alert className="p-2 text-lilac" data-testid="a" />);
    const cls = screen.getByTestId("a").className.split(" ");
    expect(cls).toContain("p-2");
    expect(cls).not.toContain("px-3.5");
    expect(cls).not.toContain("py-2.5");
    expect(mergeClasses("type-card-title p-page", false, { "type-small": true }, ["px-2"])).toBe("p-page type-small px-2");
  });

  it("Progress with no value shows an empty track, with 100 a full one", () => {
    const { container, rerender } = render(<Progress />);
    const indicator = () => container.querySelector<HTMLElement>("[data-part=indicator]")!;
    expect(indicator().style.transform).toBe("translateX(-100%)");
    rerender(<Progress value={100} />);
    expect(indicator().style.transform).toBe("translateX(-0%)");
  });
});

// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { BandwidthCapInput, parseLimit } from "./BandwidthCapInput";
import { settle } from "../test/launcherFixture";

afterEach(cleanup);

const MiB = 1024 * 1024;

// A back end that confirms every limit, or refuses with `refusal`.
function Host({ initial, sent, refusal }: { initial: number | null; sent: (number | null)[]; refusal?: string }) {
  const [value, setValue] = useState(initial);
  return (
    <BandwidthCapInput
      value={value}
      onChange={async (next) => {
        sent.push(next);
        if (refusal) throw new Error(refusal);
        setValue(next);
      }}
    />
  );
}

const box = () => screen.getByRole("checkbox", { name: "Speed limit" });
const field = () => screen.getByRole("textbox", { name: "Speed limit" }) as HTMLInputElement;
const unit = () => screen.getByRole("combobox", { name: "Speed limit unit" }) as HTMLSelectElement;

describe("the speed limit", () => {
  it("unticking sends null; ticking restores the last limit in force", async () => {
    const sent: (number | null)[] = [];
    render(<Host initial={5 * MiB} sent={sent} />);
    expect([field().value, unit().value]).toEqual(["5", "2"]);
    fireEvent.click(box());
    await settle();
    fireEvent.click(box());
    await settle();
    expect(sent).toEqual([null, 5 * MiB]);
    expect(field().value).toBe("5");
  });

  it("ticking with no limit ever set sends 1 MiB/s", async () => {
    const sent: (number | null)[] = [];
    render(<Host initial={null} sent={sent} />);
    expect(field().disabled).toBe(true);
    fireEvent.click(box());
    await settle();
    expect(sent).toEqual([MiB]);
    expect([field().value, unit().value]).toEqual(["1", "2"]);
  });

  it("a typed 5 switched from MiB/s to KiB/s is refused as below the minimum, and nothing is sent", async () => {
    const sent: (number | null)[] = [];
    render(<Host initial={2 * MiB} sent={sent} />);
    fireEvent.change(field(), { target: { value: "5" } });
    fireEvent.change(unit(), { target: { value: "1" } });
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Minimum is 16 KiB/s.");
    expect(sent).toEqual([]);
    expect(field().value).toBe("5");
  });

  it("a rejected change shows its text and keeps the confirmed limit", async () => {
    const sent: (number | null)[] = [];
    render(<Host initial={2 * MiB} sent={sent} refusal="the limit could not be stored" />);
    fireEvent.change(field(), { target: { value: "0.5" } });
    fireEvent.blur(field());
    await settle();
    expect(sent).toEqual([MiB / 2]);
    expect(screen.getByRole("alert").textContent).toBe("the limit could not be stored");
    expect(field().value).toBe("2");
    expect(box().getAttribute("aria-checked")).toBe("true");
  });

  it.each([
    ["", 2, "binary", { error: "Enter a positive number." }],
    ["-1", 2, "binary", { error: "Enter a positive number." }],
    ["abc", 1, "binary", { error: "Enter a positive number." }],
    ["0.5", 2, "binary", { limit: 524_288 }],
    ["10", 1, "binary", { error: "Minimum is 16 KiB/s." }],
    ["10", 1, "decimal", { error: "Minimum is 16.38 KB/s." }],
  ] as const)("%j in unit %i (%s)", (text, u, system, expected) => expect(parseLimit(text, u, system)).toEqual(expected));
});

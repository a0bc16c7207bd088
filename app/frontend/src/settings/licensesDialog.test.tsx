// @vitest-environment jsdom
// The acknowledgements dialog on a small chunk of its own in place of the
// build's.
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, settle } from "../test/launcherFixture";
import { loadLicensesChunk, type LicensesData } from "./licenses";
import { LicensesDialog } from "./LicensesDialog";

vi.mock("./licenses", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./licenses")>()),
  loadLicensesChunk: vi.fn(),
}));
const load = vi.mocked(loadLicensesChunk);

afterEach(() => {
  cleanup();
  load.mockReset();
});

const chunk: LicensesData = {
  texts: ["=== LICENSE ===\nMIT License\n", "=== copyright ===\nBoost Software License\n"],
  debian: [
    { name: "libboost1.81-dev", version: "1.81.0-5", license: "BSL-1.0", authors: [], repository: "https://www.boost.org/", textId: 1 },
    { name: "libfmt-dev", version: "9.1.0", license: "Expat AND MIT", authors: [], textId: 0 },
  ],
  npm: [
    { name: "clsx", version: "2.1.1", license: "MIT", authors: ["Luke Edwards"], textId: 0 },
    { name: "dlv", version: "1.1.3", license: "MIT", authors: ["Jason Miller"], textId: -1 },
    { name: "lucide-react", version: "1.93.0", license: "ISC", authors: [], textId: -1 },
  ],
};

const names = () =>
  within(screen.getByRole("list", { name: "Dependencies" }))
    .queryAllByRole("button")
    .map((b) => b.textContent);

async function opened(loads: () => Promise<LicensesData> = async () => chunk) {
  load.mockImplementation(loads);
  render(<LicensesDialog open onClose={() => {}} />);
  await act(() => settle());
}

describe("the acknowledgements", () => {
  it("reads Bundled third-party notices until the data is loaded, then counts both lists", async () => {
    const d = deferred<LicensesData>();
    load.mockReturnValue(d.promise);
    render(<LicensesDialog open onClose={() => {}} />);
    expect(screen.getByText("Bundled third-party notices")).toBeTruthy();
    expect(screen.getByText("Loading licenses…")).toBeTruthy();
    await act(async () => d.resolve(chunk));
    expect(screen.getByText("5 bundled dependencies")).toBeTruthy();
  });

  it("mit finds every MIT-licensed package, by licence as well as name", async () => {
    await opened();
    fireEvent.change(screen.getByPlaceholderText("Filter by name or license…"), { target: { value: " mit " } });
    expect(names()).toEqual(["libfmt-dev", "clsx", "dlv"]);
    fireEvent.click(screen.getByRole("button", { name: "npm" }));
    expect(names()).toEqual(["clsx", "dlv"]);
    expect(screen.getByRole("button", { name: "npm" })).toHaveAttribute("aria-pressed", "true");
  });

  it("a filter that matches nothing shows No matches. and no selection", async () => {
    await opened();
    fireEvent.change(screen.getByPlaceholderText("Filter by name or license…"), { target: { value: "gpl" } });
    expect(screen.getByText("No matches.")).toBeTruthy();
    expect(screen.getByText("Select a dependency to view its license.")).toBeTruthy();
  });

  it("a package without a text names its licence; one dropped by the filter gives way to the first match", async () => {
    await opened();
    fireEvent.click(screen.getByRole("button", { name: "dlv" }));
    const detail = screen.getByTestId("license-detail");
    expect(detail.textContent).toContain("No license text was bundled for this package. It is distributed under MIT.");
    fireEvent.change(screen.getByPlaceholderText("Filter by name or license…"), { target: { value: "boost" } });
    expect(detail.textContent).toContain("libboost1.81-dev");
    expect(detail.textContent).toContain("Boost Software License");
  });

  it("a failed load says so", async () => {
    await opened(async () => {
      throw new Error("chunk missing");
    });
    expect(screen.getByText("Could not load license data: chunk missing")).toBeTruthy();
  });
});

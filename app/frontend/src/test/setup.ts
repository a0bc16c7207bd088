// Set-up of every unit test file. In the jsdom environment the browser
// interfaces jsdom lacks get quiet stand-ins; node files get only a window
// object for the bridge.
import "@testing-library/jest-dom/vitest";
import { afterEach } from "vitest";
import { queryClient } from "../api/query";
import { takeShapeFaults } from "./contractShapes";

// A fake answer or event the back end would never send fails its test.
afterEach(() => {
  const faults = takeShapeFaults();
  if (faults.length) throw new Error(`the test's fake bridge departs from the command contract:\n${faults.join("\n")}`);
});

// Each test starts with nothing cached.
afterEach(() => queryClient.clear());

const g = globalThis as Record<string, unknown>;

if (typeof window === "undefined") {
  g.window = globalThis;
} else {
  g.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
  window.matchMedia ??= (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener() {},
      removeEventListener() {},
      addListener() {},
      removeListener() {},
      dispatchEvent: () => false,
    }) as unknown as MediaQueryList;
  g.Notification ??= Object.assign(function Notification() {}, {
    permission: "default",
    requestPermission: async () => "default",
  });
  if (!navigator.clipboard)
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: async () => {}, readText: async () => "" },
      configurable: true,
    });
}

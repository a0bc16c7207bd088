// Set-up of every unit test file. In the jsdom environment the browser
// interfaces jsdom lacks get quiet stand-ins; node files get only a window
// object for the bridge.
import "@testing-library/jest-dom/vitest";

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

import { describe, expect, it } from "vitest";
import { pathRelativeTo } from "./paths";
import { formatBytes, formatSpeed } from "./units";

describe("formatBytes and formatSpeed", () => {
  it.each([
    [null, "binary", "-"],
    [undefined, "binary", "-"],
    [0, "binary", "0 B"],
    [1023, "binary", "1023 B"],
    [1023.6, "binary", "1024 B"],
    [1024, "binary", "1.00 KiB"],
    [1536, "binary", "1.50 KiB"],
    [10240, "binary", "10.0 KiB"],
    [1048576, "binary", "1.00 MiB"],
    [2 ** 50, "binary", "1024.0 TiB"],
    [1000, "decimal", "1.00 KB"],
    [15_000_000, "decimal", "15.0 MB"],
  ] as const)("%s in %s units is %s", (value, system, text) => {
    expect(formatBytes(value, system)).toBe(text);
  });

  it("puts /s after the size, binary by default", () => {
    expect(formatSpeed(undefined)).toBe("-/s");
    expect(formatSpeed(1536)).toBe("1.50 KiB/s");
    expect(formatBytes(1536)).toBe("1.50 KiB");
  });
});

describe("pathRelativeTo", () => {
  it.each([
    // The Windows form compares without regard to letter case.
    ["C:\\Games\\X\\bin\\x.exe", "c:\\games\\x\\", "bin\\x.exe"],
    ["C:\\Games\\X\\bin\\x.exe", "C:\\Games\\Y", "C:\\Games\\X\\bin\\x.exe"],
    ["C:\\Games\\X\\", "C:\\Games\\X", "C:\\Games\\X\\"],
    ["C:\\Games\\X\\a.exe", "", "C:\\Games\\X\\a.exe"],
    // Linux paths compare exactly.
    ["/games/x/bin/x", "/games/x/", "bin/x"],
    ["/games/x/bin/x", "/Games/X", "/games/x/bin/x"],
    ["/games/x/", "/games/x", "/games/x/"],
    ["/games/xy/a", "/games/x", "/games/xy/a"],
  ])("%s against %s", (path, root, out) => {
    expect(pathRelativeTo(path, root)).toBe(out);
  });
});

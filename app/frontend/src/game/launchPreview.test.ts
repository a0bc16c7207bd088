// The launch-options editor's pure parts: hidden secrets, the options built
// from the form, and the channel rows.
import { describe, expect, it } from "vitest";
import { channelRows } from "./GameOptionsDialog";
import { isVrProfile } from "./LaunchModePicker";
import { optionsOf } from "./launchOptionsForm";
import { maskArg, maskEnv } from "./maskSecrets";
import { folderOf, stemOf } from "./CustomGameDialog";

describe("secrets in the preview", () => {
  it.each([
    ["--api-token=abc", "--api-token=••••"],
    ["--Password=hunter2", "--Password=••••"],
    ["SECRET_KEY=1", "SECRET_KEY=••••"],
    ["=x", "=x"],
    ["--token", "--token"],
    ["--mode=token", "--mode=token"],
  ])("%s shows as %s", (arg, shown) => expect(maskArg(arg)).toBe(shown));

  it("hides the value of a variable whose name holds a secret word", () => {
    expect(maskEnv("MY_SECRET", "x y")).toBe("MY_SECRET=••••");
    expect(maskEnv("LANG", "C")).toBe("LANG=C");
  });
});

describe("options built from the form", () => {
  it("keeps the first of a repeated name, drops a blank name and keeps values as typed", () => {
    const built = optionsOf({
      executable: "  ",
      args: " --a \n\n --b",
      workingDir: " bin ",
      env: [
        { name: " A ", value: " one " },
        { name: "A", value: "two" },
        { name: "  ", value: "lost" },
      ],
    });
    expect(built).toEqual({ executable: null, args: ["--a", "--b"], env: { A: " one " }, working_dir: "bin" });
  });

  it("an empty channel list shows the shown channel alone", () => {
    expect(channelRows([], "beta")).toEqual([{ branch: "beta", build_version: "", description: null, access: "" }]);
  });
});

describe("the page's own VR-profile test", () => {
  it.each([
    ["steamvr", "SteamVR", true],
    ["openxr", "Open XR", true],
    ["desktop", "Desktop (VR off)", true],
    ["vrchat", "Survey", false],
    ["desktop", "Desktop", false],
    ["pc-xr", "PC", true],
  ])("%s %s: %s", (id, name, vr) => expect(isVrProfile({ id, name })).toBe(vr));
});

describe("the custom game's paths", () => {
  it.each([
    ["/games/Alpha/alpha.x86_64", "/games/Alpha", "alpha"],
    ["C:\\Games\\Beta\\Beta.exe", "C:\\Games\\Beta", "Beta"],
    ["/run", undefined, "run"],
    ["game", undefined, "game"],
  ])("%s: folder %s, name %s", (path, folder, stem) => {
    expect(folderOf(path)).toBe(folder);
    expect(stemOf(path)).toBe(stem);
  });
});

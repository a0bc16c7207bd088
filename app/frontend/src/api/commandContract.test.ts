// Every call of the back end in the page's sources against the command
// contract the build writes from the back end's own table: command names,
// argument keys, and the events the page subscribes to; the page's types
// generated from it; and the answers the page's tests script, against the
// shapes it gives.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { relative } from "node:path";
import { describe, expect, it } from "vitest";
// @ts-expect-error: a plain Node script of the build, without types
import { contractTypes, generatedPath } from "../../scripts/contract-types.mjs";
import { type Shape, shapeFaults, takeShapeFaults } from "../test/contractShapes";
import { installFakeBridge, removeFakeBridge } from "../test/fakeBridge";
import { accountApi } from "../state/accountApi";
import { type Contract, contractFaults, faultLine, frontendDir, loadContract, pageSources } from "../test/pageContract";

describe("the page's calls of the back end", () => {
  it("match the command contract of this build", () => {
    const sources = pageSources();
    const faults = contractFaults(sources, loadContract()).map(faultLine);
    expect(faults, faults.join("\n")).toEqual([]);
    // The scan sees them: against an empty contract every call fails.
    expect(contractFaults(sources, { commands: [], events: [] })).not.toEqual([]);
  });
});

const contract: Contract = {
  commands: [
    {
      name: "launch_game",
      mode: "blocking",
      args: [
        { key: "gameId", kind: "string", optional: false },
        { key: "req", kind: "LaunchRequest", optional: false },
      ],
    },
    {
      name: "check_for_updates",
      mode: "task",
      args: [
        { key: "gameId", kind: "string", optional: false },
        { key: "fresh", kind: "boolean", optional: true },
      ],
    },
    { name: "get_library", mode: "task", args: [] },
    { name: "plugin:window|hide", mode: "shell", args: [{ key: "label", kind: "json", optional: true }] },
    { name: "plugin:window|minimize", mode: "shell", args: [{ key: "label", kind: "json", optional: true }] },
    {
      name: "plugin:opener|reveal_item_in_dir",
      mode: "shell",
      args: [
        { key: "path", kind: "json", optional: true, oneOf: true },
        { key: "paths", kind: "json", optional: true, oneOf: true },
      ],
    },
  ],
  events: ["login-finished", "orvane://focus"],
};

const page = (body: string) => `import { invoke, listen, payloadSubscription } from "./bridge";\n${body}`;
const launchTakes = "(it takes: gameId, req)";

// [what, file, text, faults]
const cases: [string, string, string, string[]][] = [
  ["exact keys", "src/api/a.ts", page(`export const f = (gameId: string, req: unknown) => invoke("launch_game", { gameId, req });`), []],
  ["a quoted key", "src/api/a.ts", page(`invoke("launch_game", { "gameId": "g", req: {} });`), []],
  ["an optional key left out", "src/api/a.ts", page(`invoke("check_for_updates", { gameId: "g" });`), []],
  [
    "a misspelt key",
    "src/api/a.ts",
    page(`invoke("launch_game", { gameID: "g", req: {} });`),
    [`src/api/a.ts:2: launch_game takes no key gameID ${launchTakes}`, `src/api/a.ts:2: launch_game needs key gameId ${launchTakes}`],
  ],
  [
    "no arguments where keys are needed",
    "src/api/a.ts",
    page(`invoke("check_for_updates");`),
    ["src/api/a.ts:2: check_for_updates needs key gameId (it takes: gameId, fresh)"],
  ],
  [
    "a key for a command that takes none, on its own line",
    "src/api/a.ts",
    page(`invoke("get_library", {\n  refresh: true,\n});`),
    ["src/api/a.ts:3: get_library takes no key refresh (it takes no keys)"],
  ],
  ["an unknown command", "src/api/a.ts", page(`invoke("get_librar");`), ["src/api/a.ts:2: get_librar is not a command of the back end"]],
  [
    "arguments the check cannot read",
    "src/api/a.ts",
    page(`const a = { gameId: "g" };\ninvoke("launch_game", { ...a, req: {} });\ninvoke("launch_game", a);`),
    [
      `src/api/a.ts:3: launch_game's arguments are not an object of plain keys ${launchTakes}`,
      `src/api/a.ts:4: launch_game's arguments are not an object of plain keys ${launchTakes}`,
    ],
  ],
  [
    "both names of a choice",
    "src/api/a.ts",
    page(`export const f = (on: boolean) => invoke(on ? "get_library" : "get_libary");`),
    ["src/api/a.ts:2: get_libary is not a command of the back end"],
  ],
  [
    "the shell's own commands",
    "src/api/a.ts",
    page(`export const f = (a: string) => [invoke("plugin:window|hide", { label: "main" }), invoke(\`plugin:window|\${a}\`)];`),
    [],
  ],
  [
    "a name the check cannot read",
    "src/api/a.ts",
    page(`let name = "get_library";\ninvoke(name);\ninvoke(\`get_\${name}\`);`),
    [
      "src/api/a.ts:3: the command name is not a text the check can read",
      "src/api/a.ts:4: the command name is not a text the check can read",
    ],
  ],
  [
    "one of the keys that need one",
    "src/api/a.ts",
    page(`invoke("plugin:opener|reveal_item_in_dir", { paths: [] });\ninvoke("plugin:opener|reveal_item_in_dir", {});`),
    ["src/api/a.ts:3: plugin:opener|reveal_item_in_dir needs one of the keys path, paths (it takes: path, paths)"],
  ],
  // Only the bridge's helpers take a name from their callers, whose calls the scan sees.
  ["a name passed to the bridge's helper", "src/api/bridge.ts", `export const sub = (event: string) => listen(event, () => {});`, []],
  [
    "a name passed to a helper elsewhere",
    "src/api/a.ts",
    page(`export const sub = (event: string) => listen(event, () => {});`),
    ["src/api/a.ts:2: the event name is not a text the check can read"],
  ],
  [
    "events, literal or constant",
    "src/api/a.ts",
    page(
      `const FOCUS = "orvane://focus";\npayloadSubscription("login-finished");\nlisten(FOCUS, () => {});\nlisten("login-finishd", () => {});`,
    ),
    ["src/api/a.ts:5: login-finishd is not an event of the back end or the shell"],
  ],
  [
    "a renamed import",
    "src/chat/a.ts",
    `import { invoke as call } from "../api/bridge";\ncall("get_librar");`,
    ["src/chat/a.ts:2: get_librar is not a command of the back end"],
  ],
  [
    "a shell command or key it does not have",
    "src/api/a.ts",
    page(
      `invoke("plugin:window|hid");\ninvoke("plugin:window|hide", { lable: "main" });\nexport const f = (a: string) => invoke(\`plugin:windows|\${a}\`);`,
    ),
    [
      "src/api/a.ts:2: plugin:window|hid is not a command of the shell",
      "src/api/a.ts:3: plugin:window|hide takes no key lable (it takes: label)",
      "src/api/a.ts:4: no command of the shell starts with plugin:windows|",
    ],
  ],
  [
    "the contract's typed invoke",
    "src/api/a.ts",
    page(`import { invokeCommand } from "./bridge";\ninvokeCommand("get_librar");`),
    ["src/api/a.ts:3: get_librar is not a command of the back end"],
  ],
  ["a function of the same name elsewhere", "src/api/a.ts", `const invoke = (c: string) => c;\ninvoke("anything");`, []],
  [
    "the bridge's own calls",
    "src/api/bridge.ts",
    `export function invoke(cmd: string) { return cmd; }\ninvoke("nothing");`,
    ["src/api/bridge.ts:2: nothing is not a command of the back end"],
  ],
];

describe("contractFaults", () => {
  it.each(cases)("%s", (_, path, text, faults) => {
    expect(contractFaults([{ path, text }], contract).map(faultLine)).toEqual(faults);
  });

  it("fails with what to do when the build has not written the contract", () => {
    expect(() => loadContract("/nonexistent/command-contract.json")).toThrow(
      "no command contract at /nonexistent/command-contract.json: build the launcher first (scripts/build writes it)",
    );
  });
});

describe("answers the contract leaves as any JSON", () => {
  // A body that answers without declaring what becomes such an answer, and
  // the page would read it unchecked: only the relays of a service's answer
  // may (the page types them by what it asked).
  it("are only the two relays", () => {
    const untyped = loadContract()
      .commands.filter((c) => JSON.stringify(c.answer) === JSON.stringify({ type: "json" }))
      .map((c) => c.name);
    expect(untyped).toEqual(["chat_request", "plugin:cli|cli_matches"]);
  });
});

describe("the page's generated types", () => {
  it("are what the generator makes of this build's contract, and committed so", async () => {
    const expected: string = await contractTypes(loadContract());
    const path = relative(frontendDir, generatedPath);
    expect(readFileSync(generatedPath, "utf8"), `${path} was edited by hand or not rebuilt: build the launcher`).toBe(expected);
    let committed: string | undefined;
    try {
      committed = execFileSync("git", ["show", `HEAD:./${path}`], {
        cwd: frontendDir,
        encoding: "utf8",
        stdio: ["ignore", "pipe", "ignore"],
      });
    } catch {
      committed = undefined; // not a git checkout, or not committed yet
    }
    if (committed !== undefined) expect(committed, `the build rewrote ${path}: commit it with the change`).toBe(expected);
  });
});

const records: Record<string, Shape> = {
  Game: {
    type: "object",
    fields: [
      { key: "id", shape: { type: "string" }, written: "always" },
      { key: "installed_version", shape: { type: "nullable", of: { type: "string" } }, written: "maybe", nonNull: true },
      { key: "legacy", shape: { type: "string" }, written: "never" },
      { key: "depots", shape: { type: "array", of: { type: "ref", name: "Depot" } }, written: "always" },
    ],
  },
  Depot: { type: "object", fields: [{ key: "platform", shape: { type: "words", words: ["windows", "linux"] }, written: "always" }] },
  Check: {
    type: "union",
    of: [
      { type: "object", fields: [{ key: "kind", shape: { type: "literal", value: "up_to_date" }, written: "always" }] },
      {
        type: "object",
        fields: [
          { key: "kind", shape: { type: "literal", value: "error" }, written: "always" },
          { key: "message", shape: { type: "string" }, written: "always" },
        ],
      },
    ],
  },
  Kept: { type: "object", fields: [{ key: "id", shape: { type: "string" }, written: "always" }], rest: { type: "json" } },
};
const ref = (name: string): Shape => ({ type: "ref", name });

// [what, value, shape, faults]
const shapeCases: [string, unknown, Shape, string[]][] = [
  ["a whole record", { id: "g", installed_version: "1.0", depots: [{ platform: "windows" }] }, ref("Game"), []],
  ["a record with fields left out", { id: "g" }, ref("Game"), []],
  [
    "a field the back end does not send",
    { id: "g", instaled_version: "1.0" },
    ref("Game"),
    ["a.instaled_version: the back end sends no such field"],
  ],
  ["a field it only reads", { id: "g", legacy: "x" }, ref("Game"), ["a.legacy: the back end sends no such field"]],
  [
    "null where it leaves the key out",
    { id: "g", installed_version: null },
    ref("Game"),
    ["a.installed_version: a text expected, the fake gives null"],
  ],
  [
    "a value of another kind, deep",
    { id: "g", depots: [{ platform: "mac" }] },
    ref("Game"),
    ['a.depots[0].platform: one of windows, linux expected, the fake gives "mac"'],
  ],
  ["the alternative of a choice", { kind: "error", message: "offline" }, ref("Check"), []],
  ["no alternative of a choice", { kind: "error", messag: "offline" }, ref("Check"), ["a.messag: the back end sends no such field"]],
  ["a record that keeps other keys", { id: "k", anything: [1] }, ref("Kept"), []],
  ["anything where the back end passes JSON on", { deep: [{ x: 1 }] }, { type: "json" }, []],
  [
    "a tuple and a map",
    { a: ["x", 1] },
    { type: "map", of: { type: "tuple", items: [{ type: "string" }, { type: "string" }] } },
    ["a.a[1]: a text expected, the fake gives number"],
  ],
];

describe("shapeFaults", () => {
  it.each(shapeCases)("%s", (_, value, shape, faults) => {
    expect(shapeFaults(value, shape, records, "a")).toEqual(faults);
  });
});

describe("the fake bridge of the page's tests", () => {
  it("notes an answer or an event the back end would not send, which fails the test", async () => {
    loadContract();
    const fake = installFakeBridge({
      get_library: () => [{ id: "g", display_name: "G", depots: [], custom: false, instaled_version: "1.0" }],
      current_session: () => ({ authenticated: true, user_handle: "ada" }),
    });
    try {
      await accountApi.getLibrary();
      await accountApi.currentSession();
      fake.emit("game-exited", { exit_code: 1, crashed: false, signal: 9 });
      expect(takeShapeFaults()).toEqual([
        "get_library's answer[0].instaled_version: the back end sends no such field",
        "game-exited's payload.signal: the back end sends no such field",
      ]);
    } finally {
      removeFakeBridge();
    }
  });
});

// Every call of the back end in the page's sources against the command
// contract the build writes from the back end's own table: command names,
// argument keys, and the events the page subscribes to.
import { describe, expect, it } from "vitest";
import { type Contract, contractFaults, faultLine, loadContract, pageSources } from "../test/pageContract";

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

import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { RuleTester } from "eslint";
import tseslint from "typescript-eslint";
import { afterAll, describe, it } from "vitest";
import { noImportCycles } from "./noImportCycles.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

// A small page on disk: the rule follows the other files' imports from there.
const srcDir = fs.mkdtempSync(path.join(os.tmpdir(), "import-cycles-"));
afterAll(() => fs.rmSync(srcDir, { recursive: true, force: true }));
const files = {
  "chat/index.ts": 'export { ChatView } from "./ChatView";\nexport { presence } from "./presence";',
  "chat/ChatView.tsx": 'import { GameTile } from "../game";\nexport const ChatView = () => GameTile;',
  "chat/presence.ts": "export const presence = 1;",
  "game/index.ts": 'export { GameTile } from "./GameTile";\nexport { FriendsPanel } from "./FriendsPanel";',
  "game/GameTile.tsx": 'import "./tile.css";\nexport const GameTile = 1;',
  "game/FriendsPanel.tsx": 'import { presence } from "../chat";\nexport const FriendsPanel = presence;',
  "game/tile.css": "",
  "game/lazy.ts": 'export const load = () => import("./lazyTarget");',
  "game/lazyTarget.ts": 'import { load } from "./lazy";\nexport const again = load;',
  "state/types.ts": 'import type { Model } from "./model";\nexport type View = Model;',
  "state/model.ts": 'import type { View } from "./types";\nexport type Model = { view?: View };',
  "ui/button.tsx": 'import { clsx } from "clsx";\nexport const Button = clsx;',
};
for (const [name, text] of Object.entries(files)) {
  fs.mkdirSync(path.dirname(path.join(srcDir, name)), { recursive: true });
  fs.writeFileSync(path.join(srcDir, name), text);
}

const tester = new RuleTester({ languageOptions: { parser: tseslint.parser, ecmaVersion: 2022, sourceType: "module" } });
const options = [{ srcDir }];
const lint = (file, code = files[file]) => ({ filename: path.join(srcDir, file), code, options });
const cycle = (file, chain, code) => ({ ...lint(file, code), errors: [{ messageId: "cycle", data: { chain } }] });

tester.run("no-import-cycles", noImportCycles, {
  valid: [
    // Imports that lead nowhere back: a leaf, a style sheet, a package, a file outside the page.
    lint("chat/presence.ts"),
    lint("game/GameTile.tsx"),
    lint("ui/button.tsx"),
    lint("chat/presence.ts", 'import { Button } from "../ui/button";\nimport "../../elsewhere";'),
    // Reaching the same file along two paths is no cycle.
    lint("ui/button.tsx", 'import "../chat/presence";\nimport "../chat";'),
  ],
  invalid: [
    // Two features that import each other through their public files.
    cycle("chat/ChatView.tsx", "chat/ChatView.tsx → game/index.ts → game/FriendsPanel.tsx → chat/index.ts → chat/ChatView.tsx"),
    cycle("game/FriendsPanel.tsx", "game/FriendsPanel.tsx → chat/index.ts → chat/ChatView.tsx → game/index.ts → game/FriendsPanel.tsx"),
    cycle("game/index.ts", "game/index.ts → game/FriendsPanel.tsx → chat/index.ts → chat/ChatView.tsx → game/index.ts"),
    // A dynamic import and the import it answers, and a circle of types alone.
    cycle("game/lazyTarget.ts", "game/lazyTarget.ts → game/lazy.ts → game/lazyTarget.ts"),
    cycle("game/lazy.ts", "game/lazy.ts → game/lazyTarget.ts → game/lazy.ts"),
    cycle("state/model.ts", "state/model.ts → state/types.ts → state/model.ts"),
    // The file as the editor holds it, not as saved: a new import that closes a circle.
    cycle(
      "chat/presence.ts",
      "chat/presence.ts → chat/ChatView.tsx → game/index.ts → game/FriendsPanel.tsx → chat/index.ts → chat/presence.ts",
      'import "./ChatView";',
    ),
    cycle("ui/button.tsx", "ui/button.tsx → ui/button.tsx", 'export * from "./button";'),
  ],
});

import path from "node:path";
import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import { featureBoundaries } from "./featureBoundaries.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const srcDir = path.resolve("src");
const at = (file) => path.join(srcDir, file);
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: "module" } });
const options = [{ srcDir }];
const valid = (file, code) => ({ filename: at(file), code, options });
const invalid = (file, code, messageId) => ({ filename: at(file), code, options, errors: [{ messageId }] });

tester.run("feature-boundaries", featureBoundaries, {
  valid: [
    valid("chat/ChatView.js", 'import { useChat } from "./ChatProvider";'),
    valid("create/accelerator/Panel.js", 'import { KpmErrorBox } from "../shared/KpmErrorBox";'),
    valid("chat/FriendsList.js", 'import { useJoinInstance } from "../game";'),
    valid("chat/FriendsList.js", 'import { useJoinInstance } from "../game/index";'),
    valid("create/accelerator/Panel.js", 'import { copyText } from "../../settings/index.ts";'),
    valid("App.js", 'import { AppShell } from "./shell";'),
    valid("game/GameTile.js", 'import { Button } from "../ui/button";'),
    valid("ui/button.js", 'import { clsx } from "clsx";'),
    valid("state/account.js", 'import { invokeCommand } from "../api/bridge";'),
    valid("ui/gameHero.js", 'import hero from "../assets/hero.webp";'),
    valid("api/units.js", 'import { buildSettings } from "../buildSettings";'),
    valid("api/generated/contract.js", 'import { errorText } from "../errorText";'),
    // Tests and their fixtures sit above every layer.
    valid("api/query.test.js", 'import { deferred } from "../test/launcherFixture";'),
    valid("test/wholePage.js", 'import { App } from "../App";'),
    valid("chat/test/chatFixture.js", 'import { AppShell } from "../../shell";'),
  ],
  invalid: [
    invalid("chat/InvitesView.js", 'import { InviteGate } from "../game/InviteGate";', "deep"),
    invalid("create/accelerator/Panel.js", 'import { SettingsScreen } from "../../settings/SettingsScreen";', "deep"),
    invalid("App.js", 'import { ChatProvider } from "./chat/ChatProvider";', "deep"),
    invalid("shell/AppShell.js", 'export { GameView } from "../game/GameView";', "deep"),
    invalid("shell/AppShell.js", 'export * from "../game/GameView";', "deep"),
    invalid("shell/AppShell.js", 'const m = () => import("../settings/licenses");', "deep"),
    invalid("state/account.js", 'import { reconnect } from "../chat";', "shared"),
    invalid("ui/card.js", 'import { GameView } from "../game/GameView";', "shared"),
    invalid("api/serviceError.js", 'import { errorText } from "../state/launcherCore";', "layer"),
    invalid("api/generated/contract.js", 'import { Button } from "../../ui/button";', "layer"),
    invalid("ui/card.js", 'import { useLauncher } from "../state/launcherState";', "layer"),
    invalid("state/notices.js", 'export { toast } from "../ui/toastHost";', "layer"),
    invalid("state/account.js", 'import { fixture } from "../test/launcherFixture";', "layer"),
    invalid("api/query.js", 'const app = () => import("../App");', "layer"),
    invalid("game/GameView.js", 'import { Sidebar } from "../shell";', "shell"),
  ],
});

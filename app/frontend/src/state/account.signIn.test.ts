import { afterEach, describe, expect, it } from "vitest";
import { removeFakeBridge } from "../test/fakeBridge";
import { backEnd, config, settle, testCore } from "../test/launcherFixture";
import { showSignIn } from "./account";

afterEach(() => removeFakeBridge());

describe("Sign in after Skip sign-in", () => {
  it("brings the sign-in back, and starts one at once where signing in is optional", async () => {
    for (const require_login of [true, false]) {
      const bridge = backEnd({ begin_login: () => ({ url: "http://127.0.0.1:9/login?state=s", opened: true }) });
      const core = testCore({ config: { ...config, require_login }, signInSkipped: true });
      showSignIn(core);
      expect(core.get().signInSkipped).toBe(false);
      await settle();
      expect(bridge.callsOf("begin_login")).toHaveLength(require_login ? 0 : 1);
      if (!require_login) expect(core.get().loginLink).toEqual({ url: "http://127.0.0.1:9/login?state=s", opened: true });
      removeFakeBridge();
    }
  });
});

// The start-up of the page: the back end's events first, so nothing said
// during start-up is missed, then the configuration and the session, then
// the account's data. Returns the clean-up for unmount.
import { onLoginFinished, onPeerAccessRequest, onPeerAccessWithdrawn, onSessionChanged, accountApi } from "./accountApi";
import { onUpdateProgress } from "./libraryApi";
import { refreshLibrary, refreshProfile } from "./account";
import { errorText } from "../api/errorText";
import { type LauncherCore } from "./launcherCore";
import { signedOutActions } from "./launcherState";
import { checkLauncherAtStartup } from "./launcherSelfUpdate";
import { dismissUpdateFailure } from "./updateJob";

type Unsubscribe = () => Promise<void>;

// Kinds that only the chunk map reads.
const chunkMapOnly = new Set(["plan", "file_cleaned", "patch_progress"]);

class Unmounted extends Error {}

export function bootstrap(core: LauncherCore): () => void {
  let gone = false;
  const subscriptions: Unsubscribe[] = [];
  const drop = (off: Unsubscribe) => off().catch((e) => console.warn("unlisten failed", e));

  // One listen; a listen that completes after the unmount is removed at once.
  const subscribe = async (event: string, start: () => Promise<Unsubscribe>) => {
    let off: Unsubscribe;
    try {
      off = await start();
    } catch (e) {
      // Without this event the page still works; start-up goes on.
      console.error(`listen ${event} failed`, e);
      return;
    }
    if (gone) {
      void drop(off);
      throw new Unmounted();
    }
    subscriptions.push(off);
  };
  const live = () => {
    if (gone) throw new Unmounted();
  };

  const run = async () => {
    await subscribe("peer-access-request", () => onPeerAccessRequest((request) => core.dispatch({ type: "add_peer_request", request })));
    await subscribe("peer-access-withdrawn", () =>
      onPeerAccessWithdrawn((p) => core.dispatch({ type: "remove_peer_request", requestId: p.requestId })),
    );
    accountApi.listPeerAccess().then(
      (overview) => {
        if (!gone) core.dispatch({ type: "set_peer_requests", requests: overview.pending });
      },
      () => {},
    );
    await subscribe("session-changed", () =>
      onSessionChanged(({ session, reason }) => {
        core.dispatch({ type: "set_session", session });
        if (session.authenticated) return;
        core.dispatch(...signedOutActions(reason));
        dismissUpdateFailure();
      }),
    );
    await subscribe("login-finished", () =>
      onLoginFinished(({ session, error }) => {
        if (error) {
          core.dispatch({ type: "set_login_pending", pending: false, error });
          return;
        }
        // A sign-in opens on the library, whatever the last account left open.
        core.dispatch(
          { type: "set_session", session },
          { type: "set_session_ended", reason: null },
          { type: "set_login_pending", pending: false, error: null },
          { type: "set_view", view: "game" },
        );
        void refreshProfile(core);
        void refreshLibrary(core);
      }),
    );
    await subscribe("update-progress", () => onUpdateProgress((e) => core.chunkMap.accept(e)));
    await subscribe("update-progress", () =>
      onUpdateProgress((e) => {
        if (!chunkMapOnly.has(e.kind)) core.dispatch({ type: "update_event", event: e });
      }),
    );

    try {
      const config = await accountApi.getConfig();
      live();
      core.dispatch({ type: "set_config", config });
      const session = await accountApi.currentSession();
      live();
      core.dispatch({ type: "set_session", session });
    } catch (e) {
      if (e instanceof Unmounted) throw e;
      // No recovery: the boot screen stays and shows why.
      if (!gone) core.dispatch({ type: "set_boot_error", error: errorText(e) });
      return;
    }
    core.dispatch({ type: "set_bootstrapped", value: true });
    void checkLauncherAtStartup(core);
    if (core.get().session.authenticated) {
      void refreshProfile(core);
      await refreshLibrary(core);
    }
  };

  run().catch((e) => {
    if (!(e instanceof Unmounted)) console.error("bootstrap failed", e);
  });

  return () => {
    gone = true;
    for (const off of subscriptions.splice(0)) void drop(off);
  };
}

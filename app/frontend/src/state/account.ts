// The signed-in account: sign-in and sign-out, the profile, the library and
// the answers to local programs that ask for access.
import { accountApi } from "./accountApi";
import type { LibraryGame } from "../api/types";
import { errorText } from "../api/errorText";
import { failureWords } from "../api/serviceError";
import { libraryApi } from "./libraryApi";
import { localLibrary } from "./localLibrary";
import { type LauncherCore } from "./launcherCore";
import { signedOut, signedOutActions } from "./launcherState";
import { checkUpdates, dismissUpdateFailure } from "./updateJob";

export async function refreshProfile(core: LauncherCore): Promise<void> {
  try {
    const profile = await accountApi.fetchProfile();
    core.dispatch({ type: "set_profile", profile });
  } catch (e) {
    console.warn("fetch_profile failed", e);
  }
}

// A picture address that fails to load may have expired: fetch the profile
// again, once per address.
export function avatarFailed(core: LauncherCore, address: string): void {
  if (address === core.memory.lastFailedPicture) return;
  core.memory.lastFailedPicture = address;
  console.warn("profile picture failed to load; refreshing the profile");
  void refreshProfile(core);
}

export async function refreshLibrary(core: LauncherCore): Promise<LibraryGame[] | null> {
  let library: LibraryGame[];
  try {
    library = await accountApi.getLibrary();
  } catch (e) {
    console.warn("get_library failed", e);
    const error = failureWords(e).text;
    // What this computer holds can still be managed and started.
    const local = await Promise.all([libraryApi.listCustomGames(), libraryApi.listApps()]).then(
      ([custom, apps]) => localLibrary(custom, apps),
      (why: unknown) => {
        console.warn("reading the installed and added games failed", why);
        return null;
      },
    );
    if (local === null) {
      core.dispatch({ type: "set_library_error", error });
      return null;
    }
    core.dispatch({ type: "set_local_library", library: local, error });
    selectPresent(core, core.get().library);
    return null;
  }
  core.dispatch({ type: "set_library", library });
  selectPresent(core, library);
  return library;
}

// The selected game stays when the list holds it; otherwise the first is selected.
function selectPresent(core: LauncherCore, library: readonly LibraryGame[]): void {
  const selected = core.get().selectedGameId;
  if (selected === null || !library.some((g) => g.id === selected)) {
    const first = library[0]?.id ?? null;
    core.dispatch({ type: "set_selected_game", gameId: first });
    void checkUpdates(core, first);
  }
}

// Whenever the account is just given access to the game (false, then true),
// the library and the chat link catch up.
export function watchAccessRegained(core: LauncherCore): () => void {
  core.memory.previousHasAccess = core.get().profile?.has_access;
  return core.subscribe(() => {
    const now = core.get().profile?.has_access;
    const before = core.memory.previousHasAccess;
    if (now === before) return;
    core.memory.previousHasAccess = now;
    if (before === false && now === true) {
      void refreshLibrary(core);
      accountApi.reconnectChat().catch((e) => console.warn("chat_reconnect failed", e));
    }
  });
}

export async function login(core: LauncherCore): Promise<void> {
  core.dispatch({ type: "set_login_pending", pending: true, error: null });
  try {
    const started = await accountApi.beginLogin();
    core.dispatch({ type: "set_login_link", link: { url: started.url, opened: started.opened } });
  } catch (e) {
    core.dispatch({ type: "set_login_pending", pending: false, error: errorText(e) });
  }
}

export async function cancelLogin(core: LauncherCore): Promise<void> {
  try {
    await accountApi.cancelLogin();
  } catch (e) {
    console.warn("cancel_login failed", e);
  }
  core.dispatch({ type: "set_login_pending", pending: false, error: null });
}

// Rejects with the command's error and then changes nothing.
export async function logout(core: LauncherCore): Promise<void> {
  await accountApi.logout();
  core.dispatch({ type: "set_session", session: signedOut }, ...signedOutActions(null), { type: "set_sign_in_skipped", skipped: false });
  dismissUpdateFailure();
}

export function showSignIn(core: LauncherCore): void {
  core.dispatch({ type: "set_sign_in_skipped", skipped: false });
  if (core.get().config?.require_login === false) void login(core);
}

export async function respondPeerAccess(core: LauncherCore, requestId: number, decision: string): Promise<void> {
  try {
    const overview = await accountApi.respondPeerAccess(requestId, decision);
    core.dispatch({ type: "set_peer_requests", requests: overview.pending });
  } catch (e) {
    console.warn("respond_peer_access failed", e);
    core.dispatch({ type: "remove_peer_request", requestId });
  }
}

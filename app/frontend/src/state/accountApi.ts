// The account's commands: the session, signing in and out, the library the
// account owns, and the access other programs ask of it. Each wrapper takes
// positional arguments and sends exactly the command's keys; the command's
// promise comes back unchanged.
import { invokeCommand, payloadSubscription } from "../api/bridge";

export const accountApi = {
  getConfig: () => invokeCommand("get_config"),
  currentSession: () => invokeCommand("current_session"),
  fetchProfile: () => invokeCommand("fetch_profile"),
  beginLogin: () => invokeCommand("begin_login"),
  cancelLogin: () => invokeCommand("cancel_login"),
  logout: () => invokeCommand("logout"),
  getLibrary: () => invokeCommand("get_library"),
  redeemCode: (code: string) => invokeCommand("redeem_entitlement_code", { code }),
  reconnectChat: () => invokeCommand("chat_reconnect"),
  listPeerAccess: () => invokeCommand("list_peer_access"),
  respondPeerAccess: (requestId: number, decision: string) => invokeCommand("respond_peer_access", { requestId, decision }),
};

export const onLoginFinished = payloadSubscription("login-finished");
export const onSessionChanged = payloadSubscription("session-changed");
export const onPeerAccessRequest = payloadSubscription("peer-access-request");
export const onPeerAccessWithdrawn = payloadSubscription("peer-access-withdrawn");

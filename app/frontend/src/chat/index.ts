// What the rest of the page uses of chat; its other files are its own.
export { callsApi } from "./callsApi";
export { ChatProvider, useChat } from "./ChatProvider";
export { inviteErrorText } from "./chatErrors";
export { toChatError } from "./chatRequest";
export type { Friend } from "./chatTypes";
export { ChatView } from "./ChatView";
export { IncomingCallDialog } from "./IncomingCallDialog";
export { InviteGate } from "./InviteGate";
export { invitesApi } from "./invitesApi";
export { InvitesView } from "./InvitesView";
export { joinableInstanceId, presenceInfo, userDisplayName } from "./presence";
export { ProfileView } from "./ProfileView";
export { useJoinInstance } from "./useJoinInstance";

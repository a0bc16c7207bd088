// The chat store for the page: mounted inside the launcher state, which says
// whether chat is allowed (signed in, and the profile does not deny access)
// and which view shows.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { useClock } from "../state/clock";
import { useLauncher } from "../state/LauncherProvider";
import { createChatStore, type ChatActions, type ChatState } from "./chatStore";

export type ChatValue = ChatState & ChatActions;

const ChatContext = createContext<ChatValue | null>(null);

export function ChatProvider({ children }: { children?: ReactNode }) {
  const { isAuthenticated, profile, view, setView } = useLauncher((l) => ({
    isAuthenticated: l.isAuthenticated,
    profile: l.profile,
    view: l.view,
    setView: l.setView,
  }));
  const clock = useClock();
  const [store] = useState(() => createChatStore(clock, typeof document !== "undefined" && document.hasFocus()));
  const allowed = isAuthenticated && profile?.has_access !== false;

  store.setView(view, setView);
  useEffect(() => store.mount(), [store]);
  useEffect(() => store.setAllowed(allowed), [store, allowed]);

  const state = useSyncExternalStore(store.subscribeState, store.getState);
  const value = useMemo<ChatValue>(() => ({ ...state, ...store.actions }), [state, store]);
  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}

export function useChat(): ChatValue {
  const value = useContext(ChatContext);
  if (!value) throw new Error("useChat must be used within a ChatProvider");
  return value;
}

// Rings for a friend's call unless a game session rings itself, and hands
// the call to the game or the browser. Lives for the whole page.
import { Globe, Phone, PhoneOff } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { currentWindowLabel, invokeCommand, subscribeWhileMounted } from "../api/bridge";
import { callsApi } from "./callsApi";
import { openExternalUrl } from "../api/links";
import { notifyDesktop } from "../api/notifyDesktop";
import { useMutation } from "../api/mutation";
import { showToast } from "../api/toasts";
import { buildSettings } from "../buildSettings";
import { useClock } from "../state/clock";
import { errorText } from "../api/errorText";
import { Avatar } from "../ui/avatar";
import { Button } from "../ui/button";
import { Dialog, DialogDescription, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../ui/dialog";
import { isGameSessionAttached, onCallLink } from "./chatCommands";
import { chatErrorText } from "./chatErrors";
import { useChat } from "./ChatProvider";
import { chatRequest, toChatError } from "./chatRequest";
import type { Call } from "./chatTypes";
import { userDisplayName } from "./presence";

export const RING_MS = 45_000;

export interface RingingCall {
  callId: string;
  fromUserId: string | null;
}

const readCall = async (id: string) => (await chatRequest<{ calls: { call: Call | null } }>("CallsCall", { id })).calls.call;

const invitedEntry = (call: Call, viewerId: string) => call.participants.find((p) => p.user_id === viewerId && p.status === "INVITED");

export function IncomingCallDialog() {
  const chat = useChat();
  const clock = useClock();
  const [ringing, setRinging] = useState<RingingCall | null>(null);
  const ringingRef = useRef<RingingCall | null>(null);
  const stopTimer = useRef<(() => void) | null>(null);
  const viewerId = chat.viewer?.id ?? null;
  const viewerRef = useRef(viewerId);
  viewerRef.current = viewerId;

  const end = useCallback((callId?: string) => {
    if (callId !== undefined && ringingRef.current?.callId !== callId) return;
    stopTimer.current?.();
    stopTimer.current = null;
    ringingRef.current = null;
    setRinging(null);
  }, []);

  const ring = useCallback(
    async (call: RingingCall) => {
      const attached = await isGameSessionAttached().then(
        (v) => v === true,
        () => false,
      );
      if (attached) return;
      ringingRef.current = call;
      setRinging(call);
      stopTimer.current?.();
      stopTimer.current = clock.after(RING_MS, () => end(call.callId));
      const focused = await invokeCommand("plugin:window|is_focused", { label: currentWindowLabel() }).then(
        (v) => v === true,
        () => false,
      );
      if (!focused) await notifyDesktop("Incoming Tolmek Call", "Open the launcher to answer").catch(() => {});
    },
    [clock, end],
  );

  const consider = useCallback(
    async (call: Call | null | undefined) => {
      const me = viewerRef.current;
      if (!call || call.status === "ENDED" || !me) return;
      const entry = invitedEntry(call, me);
      if (entry) await ring({ callId: call.id, fromUserId: entry.invited_by ?? call.created_by ?? null });
    },
    [ring],
  );

  // Realtime: a new call rings; an update may end the ring.
  const { subscribe } = chat;
  useEffect(
    () =>
      subscribe((event) => {
        if (event.kind === "CALL_INVITED" && typeof event.call_id === "string") {
          void ring({ callId: event.call_id, fromUserId: typeof event.from_user_id === "string" ? event.from_user_id : null });
        } else if (event.kind === "CALL_UPDATED" && event.call_id === ringingRef.current?.callId) {
          const id = event.call_id as string;
          if (event.call_status === "ENDED") return end(id);
          readCall(id).then(
            (call) => {
              const me = viewerRef.current;
              // Only the ring of this call ends: a newer ring stays.
              if (call && me && !invitedEntry(call, me)) end(id);
            },
            () => {},
          );
        }
      }),
    [subscribe, ring, end],
  );

  // Calls that started while the link was down ring once it is up.
  const status = chat.connection.status;
  useEffect(() => {
    if (status !== "connected" || !viewerId) return;
    let stale = false;
    void (async () => {
      try {
        const mine = (await chatRequest<{ calls: { mine: Call[] } }>("CallsRinging")).calls.mine ?? [];
        for (const call of mine) {
          if (stale) return;
          await consider(call);
        }
      } catch {
        // The next connection asks again.
      }
    })();
    return () => void (stale = true);
  }, [status, viewerId, consider]);

  // Call links from the desktop: waiting in the back end until taken.
  useEffect(() => {
    if (!viewerId) return;
    const take = async () => {
      let id: string | null;
      try {
        id = await callsApi.callTakeLink();
      } catch {
        return;
      }
      if (!id) return;
      try {
        await consider(await readCall(id));
      } catch {
        showToast({ kind: "error", message: "That call is not ringing you any more." });
      }
    };
    void take();
    return subscribeWhileMounted(() => onCallLink(() => void take()));
  }, [viewerId, consider]);

  useEffect(() => () => stopTimer.current?.(), []);

  // What a call's button did is told in a toast, which outlives the dialog.
  const answering = useMutation(async (callId: string, name: string) => {
    try {
      const answer = await callsApi.answerCall(callId);
      showToast({ kind: "ok", message: answer === "sent" ? `Answering ${name} in Tolmek…` : `Starting Tolmek to answer ${name}…` });
      end(callId);
    } catch (e) {
      showToast({ kind: "error", message: `Couldn't answer: ${errorText(e)}` });
    }
  });
  const declining = useMutation(async (callId: string) => {
    try {
      await chatRequest("CallsDecline", { call_id: callId });
      end(callId);
    } catch (e) {
      const err = toChatError(e);
      if (err.code === "CONFLICT" || err.code === "NOT_FOUND") end(callId);
      else showToast({ kind: "error", message: chatErrorText(err) });
    }
  });
  const acting = answering.busy || declining.busy;

  if (!ringing) return null;
  const friend = chat.friends.find((f) => f.user.user_id === ringing.fromUserId);
  const name = friend ? userDisplayName(friend.user) : "A friend";
  const answerInGame = () => answering.run(ringing.callId, name);
  const decline = () => declining.run(ringing.callId);

  const answerInBrowser = async () => {
    try {
      await openExternalUrl(buildSettings.callPage(ringing.callId));
      end(ringing.callId);
    } catch (e) {
      showToast({ kind: "error", message: `Couldn't open the browser: ${errorText(e)}` });
    }
  };

  return (
    <Dialog open>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface
            role="alertdialog"
            className="w-[360px] max-w-[360px] items-center gap-3 px-6 pb-6 pt-7 text-center before:absolute before:inset-x-0 before:top-0 before:h-1 before:bg-action-gradient before:content-['']"
            onEscapeKeyDown={(e) => e.preventDefault()}
            onPointerDownOutside={(e) => e.preventDefault()}
            onOpenAutoFocus={(e) => {
              e.preventDefault();
              (e.currentTarget as HTMLElement).querySelector<HTMLButtonElement>("button[data-primary]")?.focus();
            }}
          >
            <Avatar size={72} src={friend?.user.picture_url} initials={name} />
            <DialogTitle size="alert">{name}</DialogTitle>
            {friend?.user.username && <span className="text-text-secondary">@{friend.user.username}</span>}
            <DialogDescription>is calling you on Tolmek Call. Answer in Tolmek, or in your browser.</DialogDescription>
            <div className="mt-2 flex w-full flex-col gap-2">
              <Button data-primary size="lg" variant="action" disabled={acting} onClick={() => void answerInGame()}>
                <Phone aria-hidden="true" />
                Answer in game
              </Button>
              <Button size="lg" variant="secondary" disabled={acting} onClick={() => void answerInBrowser()}>
                <Globe aria-hidden="true" />
                Answer in browser
              </Button>
              <Button size="lg" variant="secondary" disabled={acting} onClick={() => void decline()}>
                <PhoneOff aria-hidden="true" />
                Decline
              </Button>
            </div>
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}

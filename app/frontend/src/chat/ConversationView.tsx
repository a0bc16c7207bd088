// The open conversation: header with its actions, the messages, who is
// typing, and the composer.
import { ArrowLeft, Bell, BellOff, Loader2, LogIn, Pin, PinOff, RefreshCw } from "lucide-react";
import { useCallback, useLayoutEffect, useRef } from "react";
import { useJoinInstance } from "./useJoinInstance";
import { Button } from "../ui/button";
import { mergeClasses } from "../ui/mergeClasses";
import { ChatAvatar } from "./ChatAvatar";
import { useChat } from "./ChatProvider";
import type { Conversation, Message } from "./chatTypes";
import { Composer } from "./Composer";
import { MessageBody } from "./MessageBody";
import { MessageRow } from "./MessageRow";
import { useConnectivity } from "../state/connectivity";
import { conversationTitle, joinableInstanceId, knownPresence, knownPresenceInfo } from "./presence";
import { memberCountText, presenceStyle } from "./presenceStyle";
import { useConversation } from "./useConversation";
import { scrollKeyDelta } from "../ui/scrollKeys";
import { useWindowedRows } from "../ui/useWindowedRows";
import { useStickToNewest } from "./useStickToNewest";

export const GROUP_WINDOW_MS = 300_000;
const STICK_PX = 80;
// A message's height before it was measured: a full row of one line.
const MESSAGE_ESTIMATE_PX = 60;

const compactAfter = (prev: Message | undefined, m: Message) =>
  !!prev &&
  !prev.deleted &&
  prev.author_user_id === m.author_user_id &&
  Date.parse(m.created_at) - Date.parse(prev.created_at) < GROUP_WINDOW_MS;

export function typingText(names: string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `${names[0]} is typing…`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are typing…`;
  return "Several people are typing…";
}

export function ConversationView({ conversation: c, onBack }: { conversation: Conversation; onBack?: () => void }) {
  const chat = useChat();
  const view = useConversation(c);
  const { join, joining } = useJoinInstance();
  const area = useRef<HTMLDivElement>(null);
  const newest = useStickToNewest(area, STICK_PX);
  const list = useRef<HTMLDivElement>(null);
  const messages = view.messages;
  const keyOf = useCallback((i: number) => String(messages[i].seq), [messages]);
  // Only the messages in and near the view exist, however long the history.
  const rows = useWindowedRows({ count: messages.length, keyOf, estimate: MESSAGE_ESTIMATE_PX, scroller: area, list, anchored: true });

  const title = conversationTitle(c);
  const group = c.kind === "GROUP";
  const friend = !group && c.other_user ? chat.friends.find((f) => f.user.user_id === c.other_user!.user_id) : undefined;
  const reachable = useConnectivity().online;
  const info = friend ? knownPresenceInfo(friend.presence, reachable) : null;
  const style = info ? presenceStyle(info.rank) : null;
  const subtitle = group
    ? memberCountText(c.group?.member_count)
    : info
      ? info.label
      : c.other_user?.username
        ? `@${c.other_user.username}`
        : null;
  const viewerId = chat.viewer?.id ?? null;
  const pinned = !!c.prefs?.pinned;
  const muted = !!c.prefs?.muted;

  // Older messages added above keep the windowed list's anchor in place.
  const { follow } = newest;
  useLayoutEffect(() => follow(), [follow, view.messages, view.pending, view.typing, rows.measured]);

  const typingLine = typingText(Object.values(view.typing).map((t) => t.name));

  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex items-center gap-3 border-b border-line-card px-4 py-3">
        {onBack && (
          <Button variant="ghost" size="icon-sm" aria-label="Back" data-tooltip="Back" onClick={onBack}>
            <ArrowLeft aria-hidden="true" />
          </Button>
        )}
        <ChatAvatar
          name={title}
          src={group ? c.group?.icon_url : c.other_user?.picture_url}
          size="lg"
          square={group}
          dot={style?.dot}
          ring={style?.ring}
        />
        <div className="min-w-0 flex-1">
          <h2 className="truncate text-[15px] font-extrabold" data-tooltip={title}>
            {title}
          </h2>
          {subtitle && <div className={mergeClasses("truncate text-[12px]", style ? style.tone : "text-text-muted")}>{subtitle}</div>}
        </div>
        {friend && joinableInstanceId(knownPresence(friend.presence, reachable)) && (
          <Button
            variant="outline-brand"
            size="xs"
            data-tooltip={`Join ${title} in Tolmek`}
            disabled={joining !== null}
            onClick={() => void join(friend)}
          >
            {joining !== null ? <Loader2 className="animate-spin" aria-hidden="true" /> : <LogIn aria-hidden="true" />}
            Join
          </Button>
        )}
        {view.gameAttached && (
          <Button variant="outline-brand" size="xs" data-tooltip="Open this conversation in Tolmek" onClick={() => void view.showInGame()}>
            Show in Tolmek
          </Button>
        )}
        <Button
          variant="ghost"
          size="icon-sm"
          data-tooltip={pinned ? "Unpin" : "Pin"}
          aria-label={pinned ? "Unpin conversation" : "Pin conversation"}
          onClick={() => void view.setPref({ pinned: !pinned })}
        >
          {pinned ? <PinOff aria-hidden="true" /> : <Pin aria-hidden="true" />}
        </Button>
        <Button
          variant="ghost"
          size="icon-sm"
          data-tooltip={muted ? "Unmute" : "Mute"}
          aria-label={muted ? "Unmute conversation" : "Mute conversation"}
          onClick={() => void view.setPref({ muted: !muted })}
        >
          {muted ? <Bell aria-hidden="true" /> : <BellOff aria-hidden="true" />}
        </Button>
      </header>
      {/* Focusable, so that the keys scroll it: not every web view makes scrollers focusable by itself. */}
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions */}
      <div
        ref={area}
        data-testid="message-area"
        role="log"
        aria-label={`Messages with ${title}`}
        // eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex
        tabIndex={0}
        onKeyDown={(e) => {
          if (e.target !== e.currentTarget) return;
          const by = scrollKeyDelta(e.key, e.currentTarget);
          if (by === null) return;
          e.preventDefault();
          e.currentTarget.scrollTop += by;
        }}
        onScroll={newest.onScroll}
        className="min-h-0 flex-1 overflow-y-auto py-3 [overflow-anchor:none] focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring"
      >
        {view.hasEarlier && (
          <div className="flex justify-center pb-2">
            <Button variant="ghost" size="xs" className="uppercase" disabled={view.loadingEarlier} onClick={() => void view.loadEarlier()}>
              {view.loadingEarlier && <Loader2 className="animate-spin" aria-hidden="true" />}
              Load earlier messages
            </Button>
          </div>
        )}
        {view.loading && view.messages.length === 0 && (
          <div className="flex justify-center py-6">
            <Loader2 className="size-6 animate-spin text-text-muted" aria-label="Loading messages" />
          </div>
        )}
        {view.loadError && <p className="px-4 text-attention-text">{view.loadError}</p>}
        {!view.loading && !view.loadError && view.messages.length === 0 && view.pending.length === 0 && (
          <p className="px-4 py-6 text-center text-text-muted">No messages yet. Say hello!</p>
        )}
        <div ref={list} style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
          {messages.slice(rows.start, rows.end).map((m, k) => {
            const i = rows.start + k;
            return (
              // A block of its own, so the row's margin is part of its measured height.
              <div key={m.seq} ref={rows.measure(i)} className="flow-root">
                <MessageRow
                  message={m}
                  first={i === 0}
                  compact={compactAfter(messages[i - 1], m)}
                  mine={m.author_user_id === viewerId}
                  mentionsMe={viewerId !== null && (m.mention_user_ids ?? []).includes(viewerId)}
                  canDelete={!m.deleted && (m.author_user_id === viewerId || c.viewer_can_moderate === true)}
                  onDelete={() => void view.deleteMessage(m.id)}
                />
              </div>
            );
          })}
        </div>
        {view.pending.map((p) => (
          <div key={p.key} className="flex flex-col items-end gap-1 px-4 pt-2">
            <div
              className={mergeClasses(
                "max-w-[85%] rounded-lg px-3 py-2",
                p.status === "sending" ? "bg-brand/40" : "border border-attention bg-attention/10",
              )}
            >
              <MessageBody body={p.body} emotes={p.emotes} />
            </div>
            {p.status === "sending" ? (
              <span className="text-[11px] text-text-label">Sending…</span>
            ) : (
              <div className="flex items-center gap-2 text-[12px]">
                <span className="text-attention-text">{p.error}</span>
                {p.retryable !== false && (
                  <Button variant="ghost" size="xs" onClick={() => view.retry(p.key)}>
                    <RefreshCw aria-hidden="true" />
                    Retry
                  </Button>
                )}
                <Button variant="ghost" size="xs" onClick={() => view.discard(p.key)}>
                  Discard
                </Button>
              </div>
            )}
          </div>
        ))}
      </div>
      <div className="flex h-6 items-center gap-2 px-4 text-[12px] text-text-muted" data-testid="typing">
        {typingLine && (
          <>
            <span className="flex gap-0.5" aria-hidden="true">
              {[0, 200, 400].map((d) => (
                <span key={d} className="size-1 animate-pulse rounded-full bg-lilac" style={{ animationDelay: `${d}ms` }} />
              ))}
            </span>
            {typingLine}
          </>
        )}
      </div>
      {view.notice && (
        <div role="status" className="mx-4 mb-2 rounded-md bg-raised px-3 py-2 text-[13px]">
          {view.notice}
        </div>
      )}
      {c.viewer_can_send === false ? (
        <p className="mx-4 mb-4 rounded-md border border-dashed border-line-strong px-3 py-3 text-center text-text-muted">
          You can't send messages in this conversation.
        </p>
      ) : (
        <Composer
          title={title}
          onDraftChange={view.draftChanged}
          onBlur={view.stopTyping}
          onSend={(d, chosen) => {
            const taken = view.send(d, chosen);
            if (taken) newest.stick();
            return taken;
          }}
        />
      )}
    </div>
  );
}

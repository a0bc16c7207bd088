import { Box, Download, MessageSquare, Settings as Gear, Ticket, UserPlus, type LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import type { LibraryGame } from "../api/types";
import { useChat } from "../chat";
import { reachWords, useConnectivity } from "../state/connectivity";
import { stallFactsOf, stallIsOffline, useJobStall } from "../state/jobStall";
import { useLauncher, type LauncherValue } from "../state/LauncherProvider";
import { useLibraryStatus } from "../state/LibraryStatusProvider";
import { isVrGame, vrGameIcon } from "../state/vrGame";
import { Avatar, Decoration, StatusDot } from "../ui/avatar";
import { initials } from "../ui/initials";
import { mergeClasses } from "../ui/mergeClasses";
import { ProgressRing } from "../ui/progress";
import { dragRegion } from "./dragRegion";
import { useSidebarKeys } from "./sidebarKeys";
import { countBadge, downloadsTitle, updateActive, updateBadge, type UpdateBadge } from "./updateBadge";

// The selected entry has the brand frame; keyboard focus has its own, a light
// outline over it, so that the two never look alike.
const entryClass = (active: boolean) =>
  mergeClasses(
    "flex w-full min-w-0 items-center gap-2.5 rounded-md px-2.5 text-left text-[14px] transition-colors " +
      "focus-visible:outline focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-info",
    active ? "surface-selected font-bold text-white" : "font-semibold text-text-secondary hover:bg-panel-hover",
  );

function GameEntry({ game, active, badge }: { game: LibraryGame; active: boolean; badge: UpdateBadge | null }) {
  const { config, selectGame } = useLauncher((l) => ({ config: l.config, selectGame: l.selectGame }));
  const label = game.display_name || game.id;
  const image = isVrGame(game.id, config) ? vrGameIcon : null;
  const title = badge ? `${label} - ${badge.gameTitleSuffix}` : label;
  return (
    <button
      type="button"
      className={mergeClasses(entryClass(active), "h-12")}
      aria-label={title}
      aria-current={active ? "page" : undefined}
      onClick={() => selectGame(game.id)}
    >
      <span
        className={mergeClasses(
          "relative flex size-9 shrink-0 items-center justify-center overflow-hidden rounded-[8px] text-[13px] font-extrabold text-white",
          image ? "bg-raised" : game.custom ? "bg-brand-blue" : "bg-tile",
        )}
      >
        {image ? (
          <img src={image} alt="" className="size-full object-cover" draggable={false} />
        ) : (
          !badge && <Decoration text={initials(label)} className="whitespace-nowrap" />
        )}
        {badge && (
          <span className={mergeClasses("absolute inset-0 flex items-center justify-center", image && "bg-black/55")}>
            <ProgressRing
              variant="pie"
              size={22}
              percent={badge.percent}
              indeterminate={badge.indeterminate}
              showLabel={false}
              fillClassName={image ? "stroke-white" : "stroke-info"}
              aria-hidden="true"
            />
          </span>
        )}
      </span>
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {badge && <Decoration text={badge.short} className="shrink-0 font-mono text-[11px] text-text-muted" />}
    </button>
  );
}

function FixedEntry({
  icon: Icon,
  label,
  title,
  active,
  onClick,
  end,
}: {
  icon: LucideIcon;
  label: string;
  title?: string;
  active: boolean;
  onClick: () => void;
  end?: ReactNode;
}) {
  return (
    <button
      type="button"
      className={mergeClasses(entryClass(active), "h-10")}
      aria-label={title ?? label}
      aria-current={active ? "page" : undefined}
      onClick={onClick}
    >
      <Icon aria-hidden="true" className="size-[18px] shrink-0" />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {end}
    </button>
  );
}

function Count({ n }: { n: number }) {
  const text = countBadge(n);
  if (!text) return null;
  return (
    <Decoration
      text={text}
      className="shrink-0 rounded-full bg-brand px-1.5 py-px text-[11px] font-extrabold text-white"
      data-testid="count"
    />
  );
}

const sidebarBadge = (l: LauncherValue): UpdateBadge | null =>
  updateActive(l.updateProgress, l.updatePaused) ? updateBadge(l.updateProgress, l.updatePaused) : null;

export function Sidebar() {
  const l = useLauncher((s) => ({
    view: s.view,
    setView: s.setView,
    profile: s.profile,
    isAuthenticated: s.isAuthenticated,
    session: s.session,
    library: s.library,
    selectedGameId: s.selectedGameId,
    updateGameId: s.updateGameId,
    avatarFailed: s.avatarFailed,
  }));
  // The job's progress reaches the sidebar as its badge: a new percent, not every event.
  const badge = useLauncher(sidebarBadge);
  const chat = useChat();
  const { updatesAvailable } = useLibraryStatus();
  const { view, setView, profile, isAuthenticated } = l;
  const unread = chat.unreadTotal;
  const chatCount = unread + chat.incoming.length;
  // Until the profile arrives the session's handle names the user; with
  // neither, the profile is on its way.
  const profileName = isAuthenticated ? profile?.name || profile?.username || l.session.user_handle || null : "Sign in";
  // What the launcher can reach, as its requests find; a job whose service
  // has not answered its first requests says so too.
  const connectivity = useConnectivity();
  const jobOffline = stallIsOffline(useJobStall(useLauncher((s) => stallFactsOf(s.updateProgress))));
  const online = connectivity.online && !jobOffline;
  const throttle = online ? (connectivity.throttle ?? null) : null;
  const reach = reachWords(online, throttle !== null);
  const profileLabel = isAuthenticated ? `Profile: ${profileName ?? "loading"}, ${throttle ? throttle.words : reach}` : "Sign in";
  const keys = useSidebarKeys();

  return (
    <nav
      {...dragRegion}
      ref={keys}
      aria-label="Sidebar"
      className="flex w-sidebar shrink-0 flex-col border-r border-line-hairline bg-panel px-3 pb-3 pt-4"
    >
      <div className="type-field-label px-2.5 pb-2">Library</div>
      <div role="list" aria-label="Library" className="flex min-h-0 flex-1 flex-col gap-1 overflow-y-auto">
        {l.library.map((g) => (
          <div role="listitem" key={g.id}>
            <GameEntry
              game={g}
              active={view === "game" && l.selectedGameId === g.id}
              badge={badge && l.updateGameId === g.id ? badge : null}
            />
          </div>
        ))}
      </div>
      <div className="mt-2 flex flex-col gap-1 border-t border-line-hairline pt-2">
        {isAuthenticated && profile?.has_access !== false && (
          <FixedEntry
            icon={MessageSquare}
            label="Friends & Chat"
            title={unread > 0 ? `Friends & Chat (${unread} unread)` : "Friends & Chat"}
            active={view === "chat"}
            onClick={() => setView("chat")}
            end={<Count n={chatCount} />}
          />
        )}
        {profile && typeof profile.has_access === "boolean" && (
          <FixedEntry
            icon={profile.has_access ? UserPlus : Ticket}
            label={profile.has_access ? "Invite friends" : "Redeem an invite"}
            active={view === "invites"}
            onClick={() => setView("invites")}
          />
        )}
        <FixedEntry icon={Box} label="Create" active={view === "create"} onClick={() => setView("create")} />
        <FixedEntry
          icon={Download}
          label="Downloads"
          title={downloadsTitle(badge, updatesAvailable)}
          active={view === "downloads"}
          onClick={() => setView("downloads")}
          end={
            badge ? (
              <span className="flex shrink-0 items-center gap-1.5 font-mono text-[11px] text-text-muted">
                <ProgressRing
                  variant="pie"
                  size={14}
                  percent={badge.percent}
                  indeterminate={badge.indeterminate}
                  showLabel={false}
                  aria-hidden="true"
                />
                <Decoration text={badge.short} />
              </span>
            ) : updatesAvailable > 0 ? (
              <StatusDot tone="attention" />
            ) : null
          }
        />
        <FixedEntry icon={Gear} label="Settings" active={view === "settings"} onClick={() => setView("settings")} />
        <button
          type="button"
          className={mergeClasses(entryClass(view === "profile"), "mt-1 h-12")}
          aria-label={profileLabel}
          aria-current={view === "profile" ? "page" : undefined}
          onClick={() => setView("profile")}
        >
          <Avatar
            size={32}
            src={isAuthenticated ? profile?.picture : null}
            initials={isAuthenticated && profileName ? initials(profileName) : null}
            dot={isAuthenticated ? (online ? "info" : "offline") : undefined}
            onImageError={l.avatarFailed}
          />
          <span className="flex min-w-0 flex-1 flex-col leading-tight">
            <span className="truncate">{profileName ?? "Loading…"}</span>
            {/* A space between the lines, so the text reads as two words. */}
            {isAuthenticated && " "}
            {isAuthenticated && (
              <span
                className={mergeClasses(
                  "truncate text-[12px] font-semibold",
                  online && !throttle ? "text-text-muted" : "text-attention-text",
                )}
                data-testid="sidebar-reach"
                data-tooltip={throttle ? throttle.words : online ? undefined : (connectivity.reason ?? undefined)}
              >
                {reach}
              </span>
            )}
          </span>
        </button>
      </div>
    </nav>
  );
}

// The "profile" view: who is signed in, badges and tags, and code redemption.
import markWhite from "../assets/mark-white.svg";
import type { Json } from "../api/types";
import { useLauncher } from "../state/LauncherProvider";
import { NotSignedIn, useProfileWhenSignedIn } from "./NotSignedIn";
import { Avatar } from "../ui/avatar";
import { Button } from "../ui/button";
import { Card, SectionLabel } from "../ui/card";
import { Tag } from "../ui/tag";
import { humanizeTag } from "./humanizeTag";
import { RedeemCodeCard } from "./RedeemCodeCard";

const texts = (list: Json | undefined): string[] => (Array.isArray(list) ? list.filter((x): x is string => typeof x === "string") : []);

export function ProfileView() {
  const { session, isAuthenticated, logout, profile, avatarFailed, showSignIn } = useLauncher((l) => ({
    session: l.session,
    isAuthenticated: l.isAuthenticated,
    logout: l.logout,
    profile: l.profile,
    avatarFailed: l.avatarFailed,
    showSignIn: l.showSignIn,
  }));
  useProfileWhenSignedIn();
  if (!isAuthenticated) return <NotSignedIn onSignIn={showSignIn} />;

  const username = profile?.username || session.user_handle || null;
  const name = profile?.name || username || "Orvane user";
  const badges = texts(profile?.badges);
  const tags = texts(profile?.tags);
  return (
    <div className="flex flex-col pb-8">
      <div
        aria-hidden="true"
        className="h-[200px]"
        style={{
          backgroundImage:
            "linear-gradient(to bottom, transparent 40%, hsl(var(--canvas)) 100%), radial-gradient(ellipse at 20% 0%, hsl(var(--lilac) / 0.35), transparent 60%), linear-gradient(120deg, hsl(var(--brand)) 0%, hsl(var(--brand-blue)) 60%, hsl(var(--canvas)) 100%)",
        }}
      />
      <div className="-mt-14 flex flex-wrap items-end gap-5 px-page">
        <Avatar size={112} src={profile?.picture} initials={name} onImageError={avatarFailed} />
        <div className="flex min-w-0 flex-1 flex-col gap-0.5">
          <span className="type-field-label">Signed in as</span>
          <h1 className="truncate text-[30px] font-extrabold">{name}</h1>
          {username && username !== name && <span className="text-text-secondary">@{username}</span>}
          {profile?.id && (
            <span className="text-[12px] text-text-label">
              User ID{" "}
              <span className="font-mono" data-tooltip={profile.id}>
                {profile.id}
              </span>
            </span>
          )}
        </div>
        <Button variant="secondary" onClick={() => void logout()}>
          Sign out
        </Button>
      </div>
      <div className="grid gap-6 px-page pt-8 [grid-template-columns:repeat(auto-fill,minmax(320px,1fr))]">
        <section aria-label="Badges and tags" className="flex flex-col gap-2">
          <SectionLabel>Badges and tags</SectionLabel>
          <Card className="flex flex-col gap-3 p-4">
            {badges.length === 0 && tags.length === 0 && <p className="type-small">No badges or tags on this account yet.</p>}
            {badges.length > 0 && (
              <div className="flex flex-col gap-1.5">
                <span className="type-field-label">Badges</span>
                <div className="flex flex-wrap gap-1.5">
                  {badges.map((b) => (
                    <span
                      key={b}
                      className="inline-flex items-center gap-1.5 rounded-full bg-chip px-2.5 py-1 text-[12px] font-bold capitalize"
                    >
                      <img src={markWhite} alt="" className="size-3" />
                      {humanizeTag(b)}
                    </span>
                  ))}
                </div>
              </div>
            )}
            {tags.length > 0 && (
              <div className="flex flex-col gap-1.5">
                <span className="type-field-label">Tags</span>
                <div className="flex flex-wrap gap-1.5">
                  {tags.map((t) => (
                    <Tag key={t} variant="info" className="capitalize">
                      {humanizeTag(t)}
                    </Tag>
                  ))}
                </div>
              </div>
            )}
          </Card>
        </section>
        <RedeemCodeCard />
      </div>
    </div>
  );
}

// The launch-mode choice beside the main button: one segment per profile, or
// Desktop and VR when the game has both kinds.
import { Headset, Monitor } from "lucide-react";
import type { ReactNode } from "react";
import type { ProfileChoice } from "../api/types";
import { mergeClasses } from "../ui/mergeClasses";

// The page's own test of a VR profile, on "<id> <name>".
const vrPattern = /open\s*xr|open\s*vr|steam\s*vr|(^|\W)(vr|xr)(\W|$)/i;

export const isVrProfile = (p: ProfileChoice): boolean => vrPattern.test(`${p.id} ${p.name}`);

export interface LaunchModePickerProps {
  profiles: ProfileChoice[];
  profileId: string | null;
  onPick: (id: string) => void;
  disabled?: boolean;
}

interface SegmentProps {
  label: string;
  small?: boolean;
  children: ReactNode;
}

function Segments({ label, small = false, children }: SegmentProps) {
  return (
    <div className="flex flex-col gap-1">
      <span className="type-field-label">{label}</span>
      <div
        role="radiogroup"
        aria-label={label}
        className={mergeClasses("inline-flex rounded-sm border border-line-control bg-control p-0.5", small && "text-[12px]")}
      >
        {children}
      </div>
    </div>
  );
}

function Segment(props: { on: boolean; disabled: boolean; onClick: () => void; children: ReactNode; small?: boolean }) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={props.on}
      disabled={props.disabled}
      onClick={props.onClick}
      className={mergeClasses(
        "inline-flex items-center gap-1.5 rounded-[3px] px-3 font-bold text-text-muted transition-colors hover:text-white disabled:opacity-50",
        props.small ? "h-7" : "h-[34px]",
        props.on && "bg-brand text-white",
        "[&_svg]:size-4",
      )}
    >
      {props.children}
    </button>
  );
}

export function LaunchModePicker({ profiles, profileId, onPick, disabled = false }: LaunchModePickerProps) {
  if (profiles.length === 0) return null;
  const current = profiles.find((p) => p.id === profileId) ?? profiles[0];
  const vr = profiles.filter(isVrProfile);
  const desktop = profiles.filter((p) => !isVrProfile(p));

  if (vr.length === 0 || desktop.length === 0)
    return (
      <Segments label="Launch mode">
        {profiles.map((p) => (
          <Segment key={p.id} on={p.id === current.id} disabled={disabled} onClick={() => onPick(p.id)}>
            {p.name}
          </Segment>
        ))}
      </Segments>
    );

  const vrOn = isVrProfile(current);
  return (
    <div className="flex items-end gap-3">
      <Segments label="Play in">
        <Segment on={!vrOn} disabled={disabled} onClick={() => vrOn && onPick(desktop[0].id)}>
          <Monitor aria-hidden="true" />
          Desktop
        </Segment>
        <Segment on={vrOn} disabled={disabled} onClick={() => !vrOn && onPick(vr[0].id)}>
          <Headset aria-hidden="true" />
          VR
        </Segment>
      </Segments>
      {vrOn && vr.length >= 2 && (
        <Segments label="VR runtime" small>
          {vr.map((p) => (
            <Segment key={p.id} small on={p.id === current.id} disabled={disabled} onClick={() => onPick(p.id)}>
              {p.name}
            </Segment>
          ))}
        </Segments>
      )}
    </div>
  );
}

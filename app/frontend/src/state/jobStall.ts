// When a running job has heard nothing for a while, and from whom: the
// launcher that cannot reach its servers (what the back end's requests
// found, said at once), the server that has not answered the job's first
// requests (the launcher service, then the CDN's manifests), or the CDN that
// has sent no byte while requests are under way (waiting for its answer, or
// trying again after a failure). The progress panel, the status strip and
// the sidebar say it in words.
import { useEffect, useState } from "react";
import { failureWords } from "../api/serviceError";
import { useClock } from "./clock";
import { useConnectivity } from "./connectivity";
import type { ProgressSummary, UpdateMode } from "./progress";

// Silence shorter than this is an ordinary gap between answers.
export const STALL_AFTER_MS = 5000;

export type JobStall =
  | { kind: "throttle"; words: string }
  | { kind: "offline"; reason: string | null }
  | { kind: "starting"; seconds: number }
  | { kind: "cdn"; retrying: boolean; seconds: number };

const nouns: Record<UpdateMode, string> = { install: "install", update: "update", rollback: "roll-back", verify: "verification" };

// "install", "update", ...: the operation the user asked for.
export const jobNoun = (mode: UpdateMode): string => nouns[mode] ?? nouns.update;

// "Install failed: why", naming the operation; a service failure in words.
export function jobFailedText(mode: UpdateMode | undefined, why: string): string {
  const noun = jobNoun(mode ?? "update");
  return `${noun[0].toUpperCase()}${noun.slice(1)} failed: ${failureWords(why).text}`;
}

// What a stall is told from; a change elsewhere in the progress is no news to it.
export type StallFacts = Pick<ProgressSummary, "running" | "stage" | "startedAt" | "networkRequests" | "networkIdleMs" | "networkRetrying">;

export const stallFactsOf = (s: ProgressSummary): StallFacts => ({
  running: s.running,
  stage: s.stage,
  startedAt: s.startedAt,
  networkRequests: s.networkRequests,
  networkIdleMs: s.networkIdleMs,
  networkRetrying: s.networkRetrying,
});

// `offline`: why the launcher cannot reach its servers, when it cannot. The
// job's own silence, which names what it waits for, comes first; a failure
// the job is already trying again after is said at once.
export function jobStall(s: StallFacts, now: number, offline: string | null = null, throttle: string | null = null): JobStall | null {
  if (!s.running) return null;
  // A server that asked to be left alone for a while is why the job waits.
  if (throttle !== null && offline === null) return { kind: "throttle", words: throttle };
  // Until the back end names a stage, the job waits on the servers' answers.
  if (s.stage === "Starting" && s.startedAt > 0 && now - s.startedAt >= STALL_AFTER_MS)
    return { kind: "starting", seconds: Math.floor((now - s.startedAt) / 1000) };
  if (s.networkRequests > 0 && s.networkIdleMs >= STALL_AFTER_MS)
    return { kind: "cdn", retrying: s.networkRetrying > 0, seconds: Math.floor(s.networkIdleMs / 1000) };
  if (offline !== null) return { kind: "offline", reason: offline || null };
  return null;
}

// The panel's sentence.
export function stallText(stall: JobStall, mode: UpdateMode): string {
  if (stall.kind === "throttle") return `${stall.words}.`.replace(/\.\.$/, ".");
  if (stall.kind === "offline") return `${stall.reason ?? "Can't reach the servers. Check your connection"}. Retrying…`;
  if (stall.kind === "starting") return `Starting the ${jobNoun(mode)}: no answer from the server for ${stall.seconds} s. Still trying…`;
  return stall.retrying
    ? `Nothing received for ${stall.seconds} s: the CDN is not answering, retrying…`
    : `Nothing received for ${stall.seconds} s: waiting for the CDN…`;
}

// The status strip's few words.
export function stallShort(stall: JobStall): string {
  if (stall.kind === "throttle") return "asked to wait";
  if (stall.kind === "offline") return "offline, retrying";
  if (stall.kind === "starting") return "waiting for the server";
  return stall.retrying ? "retrying the CDN" : "waiting for the CDN";
}

// Whether the launcher can reach what the job needs, as far as it knows.
export const stallIsOffline = (stall: JobStall | null): boolean =>
  stall !== null && (stall.kind === "offline" || stall.kind === "starting" || (stall.kind === "cdn" && stall.retrying));

// The stall of the running job, looked at again every second while it runs
// (a silent server brings no event that would redraw).
export function useJobStall(s: StallFacts): JobStall | null {
  const reach = useConnectivity();
  const clock = useClock();
  const [now, setNow] = useState(() => clock.now());
  useEffect(() => {
    if (!s.running) return undefined;
    setNow(clock.now());
    return clock.every(1000, () => setNow(clock.now()));
  }, [clock, s.running]);
  return jobStall(s, Math.max(now, s.startedAt), reach.online ? null : (reach.reason ?? ""), reach.throttle?.words ?? null);
}

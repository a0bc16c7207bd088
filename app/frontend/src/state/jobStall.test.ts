// When a running job's silence is told, and how.
import { describe, expect, it } from "vitest";
import { jobFailedText, jobStall, stallIsOffline, stallText, STALL_AFTER_MS } from "./jobStall";
import { initialProgress, reduceUpdateProgress, type ProgressSummary } from "./progress";

const started = 1_000_000;
const running: ProgressSummary = { ...initialProgress, mode: "install", running: true, stage: "Starting", startedAt: started };
const sample = (s: ProgressSummary, idle_ms: number, requests: number, retrying: number) =>
  reduceUpdateProgress(s, { kind: "network", bytes_received: 10, idle_ms, requests, retrying });
const downloading = { ...running, stage: "Downloading" };

describe("a silent job", () => {
  it.each([
    ["a start answered in time", running, started + STALL_AFTER_MS - 1, null],
    ["a start with no answer", running, started + 7_400, { kind: "starting", seconds: 7 }],
    ["a job not running", { ...running, running: false }, started + 60_000, null],
    ["a quiet CDN with nothing asked of it", sample(downloading, 60_000, 0, 0), started, null],
    ["a CDN silent for a moment", sample(downloading, STALL_AFTER_MS - 1, 8, 0), started, null],
    ["a CDN silent with requests out", sample(downloading, 12_300, 8, 0), started, { kind: "cdn", retrying: false, seconds: 12 }],
    ["a CDN silent while requests retry", sample(downloading, 6_000, 8, 2), started, { kind: "cdn", retrying: true, seconds: 6 }],
  ] as const)("%s", (_, s, now, want) => {
    expect(jobStall(s as ProgressSummary, now)).toEqual(want);
  });

  it("a server that asked the launcher to wait is the job's reason in its words, neither offline nor the CDN's silence", () => {
    const words = "The CDN asked the launcher to wait 120 s (too many requests); resuming at 23:14";
    const stall = jobStall(sample(downloading, 12_300, 8, 0), started, null, words);
    expect(stall).toEqual({ kind: "throttle", words });
    expect(stallText(stall!, "install")).toBe(`${words}.`);
    expect(stallIsOffline(stall)).toBe(false);
    expect(jobStall({ ...running, running: false }, started, null, words)).toBeNull();
  });

  it("a job whose requests cannot reach their server says why at once, unless its own silence names what it waits for", () => {
    const refused = "Can't reach the CDN: it refused the connection. Check your connection or proxy";
    const offline = { kind: "offline", reason: refused } as const;
    expect(jobStall(sample(downloading, 800, 8, 8), started, refused)).toEqual(offline);
    expect(jobStall(sample(downloading, 6_000, 8, 2), started, refused)).toEqual({ kind: "cdn", retrying: true, seconds: 6 });
    expect(jobStall(running, started + 7_400, refused)).toEqual({ kind: "starting", seconds: 7 });
    expect(jobStall({ ...downloading, running: false }, started, refused)).toBeNull();
    expect(stallText(offline, "install")).toBe(`${refused}. Retrying…`);
    expect(stallIsOffline(offline)).toBe(true);
  });

  it("is said in words that name the job, and the CDN's retries count as offline", () => {
    const start = { kind: "starting", seconds: 7 } as const;
    const waiting = { kind: "cdn", retrying: false, seconds: 12 } as const;
    const retrying = { kind: "cdn", retrying: true, seconds: 6 } as const;
    expect(stallText(start, "install")).toBe("Starting the install: no answer from the server for 7 s. Still trying…");
    expect(stallText(waiting, "update")).toBe("Nothing received for 12 s: waiting for the CDN…");
    expect(stallText(retrying, "update")).toBe("Nothing received for 6 s: the CDN is not answering, retrying…");
    expect([stallIsOffline(null), stallIsOffline(start), stallIsOffline(waiting), stallIsOffline(retrying)]).toEqual([
      false,
      true,
      false,
      true,
    ]);
    expect(jobFailedText("install", "x")).toBe("Install failed: x");
    expect(jobFailedText(undefined, "x")).toBe("Update failed: x");
  });
});

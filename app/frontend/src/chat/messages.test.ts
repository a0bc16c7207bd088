// Merging messages: one per seq, in seq order, an incoming one replacing a
// listed one; the shortcut for newer messages in order changes nothing.
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import type { Message } from "./chatTypes";
import { mergeMessages, messageTime } from "./messages";

const msg = (seq: number, tag: string): Message => ({
  id: `m${seq}-${tag}`,
  conversation_id: "c1",
  seq: String(seq),
  author_user_id: "u2",
  body: tag,
  created_at: "2026-01-01T00:00:00Z",
});
const sorted = (seqs: number[], tag: string) => [...new Set(seqs)].sort((a, b) => a - b).map((s) => msg(s, tag));

describe("mergeMessages", () => {
  it("gives one message per seq in numeric order, the incoming copy winning", () => {
    fc.assert(
      fc.property(fc.array(fc.nat(40)), fc.array(fc.nat(60)), (listed, arriving) => {
        const list = sorted(listed, "old");
        const incoming = arriving.map((s) => msg(s, "new"));
        const want = new Map<number, Message>();
        for (const m of [...list, ...incoming]) want.set(Number(m.seq), m);
        expect(mergeMessages(list, incoming)).toEqual([...want.keys()].sort((a, b) => a - b).map((k) => want.get(k)));
      }),
      { seed: 151 },
    );
  });

  it("appends newer messages in order, and keeps 9 before 10", () => {
    const list = [msg(9, "a")];
    expect(mergeMessages(list, [msg(10, "b"), msg(11, "c")]).map((m) => m.seq)).toEqual(["9", "10", "11"]);
    expect(mergeMessages(list, [msg(11, "c"), msg(10, "b")]).map((m) => m.seq)).toEqual(["9", "10", "11"]);
    expect(mergeMessages([msg(10, "a")], [msg(9, "b")]).map((m) => m.seq)).toEqual(["9", "10"]);
  });
});

describe("messageTime", () => {
  it("reads the time on the same day, the day and time on another, and nothing for no time", () => {
    const at = new Date(2026, 11, 25, 9, 5);
    const now = new Date(2026, 11, 25, 18, 0).getTime();
    expect(messageTime(at.toISOString(), now)).toBe(at.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }));
    expect(messageTime(at.toISOString(), now + 86_400_000)).toBe(
      at.toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" }),
    );
    expect(messageTime("not a time", now)).toBe("");
  });
});

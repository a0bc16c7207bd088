// Data at the sizes users reach, for the browser tests and the scale bench:
// a repository listing of many packages and versions written into the
// package manager's listing cache, a long conversation served page by page,
// and a large library.
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Harness, Json } from "./harness";

export const packageName = (i: number) => `com.scale.package${String(i).padStart(5, "0")}`;

// The listing document: `packages` packages of `versions` versions each.
export function listingDocument(packages: number, versions: number): string {
  const out: Record<string, { versions: Record<string, Json> }> = {};
  for (let p = 0; p < packages; p++) {
    const name = packageName(p);
    const byVersion: Record<string, Json> = {};
    for (let v = 0; v < versions; v++) {
      const version = `${1 + Math.floor(v / 10)}.${v % 10}.0`;
      byVersion[version] = {
        name,
        version,
        displayName: `Scale Package ${p}`,
        description: `Package ${p} of the scale data, version ${version}: tools, shaders and prefabs for worlds of every size.`,
        unity: "2022.3",
        url: `https://cdn.scale.example/${name}-${version}.zip`,
        zipSHA256: createHash("sha256").update(`${name}@${version}`).digest("hex"),
        size: 1024 * (p + 1),
        author: { name: "Scale Author" },
        dependencies: p > 0 ? { [packageName(p - 1)]: "^1.0.0" } : {},
      };
    }
    out[name] = { versions: byVersion };
  }
  return JSON.stringify({ name: "Scale Registry", kpm: { spec: 1 }, packages: out });
}

// Writes the listing as the cache file of `<registry>/kpm.json` below the
// package manager's home; browsing without a refresh then reads only it.
// Returns the cache file's size in bytes.
export function cacheListing(kpmHome: string, registry: string, document: string): number {
  const url = `${registry.replace(/\/+$/, "")}/kpm.json`;
  const dir = join(kpmHome, "cache", "listings");
  mkdirSync(dir, { recursive: true });
  const text = JSON.stringify({ url, etag: '"scale"', fetchedAt: "2026-12-01T12:00:00Z", body: document });
  writeFileSync(join(dir, `${createHash("sha256").update(url).digest("hex").slice(0, 32)}.json`), text);
  return Buffer.byteLength(text);
}

const at = (seq: number) => new Date(Date.UTC(2026, 0, 1) + seq * 61_000).toISOString();

export function message(conversation: string, seq: number): Json {
  const author = seq % 3 === 0 ? "u1" : "u7";
  return {
    id: `m${seq}`,
    conversation_id: conversation,
    seq: String(seq),
    author_user_id: author,
    author: { user_id: author, display_name: author === "u1" ? "Ada" : "Bo" },
    body: seq % 7 === 0 ? `message number ${seq}\nwith a second line that says a little more` : `message number ${seq}`,
    created_at: at(seq),
    emotes: [],
  };
}

// Scripts the pages of a conversation of `count` messages: the newest page
// first, then one page of 50 before each page's oldest message.
export function scriptHistory(harness: Harness, conversation: string, count: number): void {
  const pageOf = (to: number) => {
    const from = Math.max(1, to - 49);
    const items = Array.from({ length: to - from + 1 }, (_, i) => message(conversation, to - i));
    return { chat: { messages: { items, page_info: { end_cursor: null, has_next_page: from > 1 } } } };
  };
  const op = (data: Json, variables: Record<string, Json> = {}) =>
    harness.script("chat_request", { ok: data }, { match: { op: "ChatMessages", variables } });
  op(pageOf(count), { conversation_id: conversation, first: 50 });
  for (let to = count - 50; to >= 1; to -= 50) op(pageOf(to), { before_seq: String(to + 1) });
}

// A library of `count` games; every `installedEvery`th one installed.
export function library(count: number, installedEvery: number): Json[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `game-${i}`,
    display_name: `Game ${i}`,
    depots: [],
    custom: false,
    ...(i % installedEvery === 0 ? { installed_version: "1.0.0" } : {}),
  }));
}

// The recorded update job's progress events, as the back end emitted them,
// and where in the stream a given event lies.
import { readFileSync } from "node:fs";
import type { Json } from "./harness";

export const job: Json[] = readFileSync(new URL("../src/test/recorded-update-job.jsonl", import.meta.url), "utf8")
  .split("\n")
  .filter((l) => l.trim() !== "")
  .map((l) => JSON.parse(l));

export const at = (kind: string, match: (e: Record<string, Json>) => boolean = () => true) =>
  job.findIndex((e) => (e as Record<string, Json>).kind === kind && match(e as Record<string, Json>));

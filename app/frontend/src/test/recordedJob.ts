// The recorded update job (the back end's writing of it, checked by a
// boundary test), one `update-progress` payload a line.
import type { UpdateProgress } from "../state/updateProgress";
import text from "./recorded-update-job.jsonl?raw";

export const recordedJob: UpdateProgress[] = text
  .split("\n")
  .filter((l) => l.trim() !== "")
  .map((l) => JSON.parse(l) as UpdateProgress);

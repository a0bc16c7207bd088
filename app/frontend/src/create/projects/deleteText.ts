import { formatBytes, type UnitSystem } from "../../api/units";
import type { DeletePreview } from "../kpmTypes";

export function deleteSizeText(p: Pick<DeletePreview, "bytes" | "files" | "unreadable">, system: UnitSystem): string {
  let text = `${formatBytes(p.bytes, system)} in ${p.files.toLocaleString("en-US")} ${p.files === 1 ? "file" : "files"}`;
  if (p.unreadable > 0) text += ` (at least: ${p.unreadable} ${p.unreadable === 1 ? "entry" : "entries"} could not be read)`;
  return text;
}

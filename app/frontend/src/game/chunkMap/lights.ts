// How the map draws each chunk state.
import type { ChunkLight } from "../../state/chunkLight";

export const LIGHT_COLOURS = [
  "#273246",
  "#48546A",
  "#79C9A4",
  "#4779A8",
  "#9B8A5B",
  "#E7CB72",
  "#D88352",
  "#FF5C78",
  "#A3ADB9",
  "#B59AE8",
] as const;

export const LIGHT_LABELS = [
  "Not checked",
  "Will change",
  "Updated",
  "Unchanged",
  "Cached",
  "Downloaded",
  "Needs update",
  "Failed",
  "Waiting",
  "Patching",
] as const;

export type SwatchPattern = "solid" | "split" | "outline";
export const LIGHT_PATTERNS: readonly SwatchPattern[] = [
  "solid",
  "solid",
  "solid",
  "solid",
  "solid",
  "solid",
  "split",
  "solid",
  "outline",
  "solid",
];

export const LEGEND_ORDER: readonly ChunkLight[] = [0, 1, 6, 8, 4, 5, 9, 2, 3, 7];

// Drawing colours beside the states.
export const COLOURS = {
  background: "#080C15",
  patchColumn: "#2B2140",
  patchOutlineRebuilt: "#96D9B799",
  patchOutlinePatching: "#CFB9F299",
  patchEdge: "#EFDCFF",
  fileOutline: "#BCCDE5",
  fileOutlinePatching: "#E1CDFA",
  selection: "#F3F6FF",
} as const;

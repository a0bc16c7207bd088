// Chunk states: one small number per chunk, also the index into the map's drawing tables.
export const ChunkLight = {
  Dark: 0,
  Expected: 1,
  Updated: 2,
  Reused: 3,
  Cached: 4,
  Fetched: 5,
  NeedsWork: 6,
  Quarantined: 7,
  Working: 8,
  Patch: 9,
} as const;
export type ChunkLight = (typeof ChunkLight)[keyof typeof ChunkLight];

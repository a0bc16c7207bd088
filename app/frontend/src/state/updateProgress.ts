// The payload of `update-progress`, tagged by `kind` (the back end's
// boundary::UpdateProgress).

export interface FilePlan {
  path: string;
  size: number;
  chunks: number;
  chunk_size: number;
  expected_changed: boolean;
}

export type ChunkSource = "downloaded" | "cached" | "reused" | "patched";
export type SkipReason = "up_to_date" | "moved" | "user_modified";

export type UpdateProgress =
  | { kind: "plan"; files: FilePlan[]; removed: string[] }
  | { kind: "stage"; stage: string; total_files: number; total_bytes: number; total_chunks: number }
  | { kind: "file_verified"; path: string }
  | { kind: "file_started"; path: string; file_size: number; chunk_count: number }
  | { kind: "patch_started"; path: string; bytes: number }
  | { kind: "patch_progress"; path: string; bytes_done: number; total_bytes: number }
  | { kind: "chunk"; path: string; bytes: number; bytes_done: number; source: ChunkSource | string }
  | { kind: "network"; bytes_received: number }
  | { kind: "file_completed"; path: string }
  | { kind: "file_skipped"; path: string; reason: SkipReason | string; bytes: number; bytes_done: number }
  | { kind: "file_quarantined"; path: string; error: string }
  | { kind: "file_cleaned"; path: string };

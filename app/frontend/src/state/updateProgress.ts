// The payload of `update-progress`, tagged by `kind`, as the back end writes it.
import type * as contract from "../api/generated/contract";

export type FilePlan = contract.FilePlan;
export type UpdateProgress = contract.UpdateProgress;

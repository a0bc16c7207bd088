import { kpmApi } from "../kpmApi";
import type { ChangeOutcome } from "../kpmTypes";
import { withApprovals, type RequestApproval } from "./withApprovals";

// Asks for the sources of an outcome still waiting for approval: the outcome
// itself is the first round, then resolve rounds on the project. A refusal
// keeps the pending outcome.
export async function resolvePending(requestApproval: RequestApproval, path: string, pending: ChangeOutcome): Promise<ChangeOutcome> {
  if (pending.status !== "needsApproval") return pending;
  let first = true;
  const outcome = await withApprovals<ChangeOutcome>(requestApproval, (approve) => {
    if (first) {
      first = false;
      return Promise.resolve(pending);
    }
    return kpmApi.change(path, { kind: "resolve" }, approve);
  });
  return outcome ?? pending;
}

import type { PendingApproval } from "../kpmTypes";

export type RequestApproval = (items: PendingApproval[]) => Promise<boolean>;

export const maxApprovalRounds = 4;
export const approvalLimitError = "the packages still need approval after asking";

type Outcome = { status: string; items?: PendingApproval[] };

// Asks until the call needs no more approval. Null when the user refuses;
// keys of earlier rounds stay in the list.
export async function withApprovals<T extends Outcome>(
  requestApproval: RequestApproval,
  call: (approve: string[]) => Promise<T>,
): Promise<T | null> {
  const approved: string[] = [];
  for (let round = 1; ; round++) {
    const outcome = await call([...approved]);
    if (outcome.status !== "needsApproval") return outcome;
    const items = outcome.items ?? [];
    if (!(await requestApproval(items))) return null;
    if (round >= maxApprovalRounds) throw new Error(approvalLimitError);
    for (const item of items) approved.push(item.key);
  }
}

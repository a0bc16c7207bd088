import { kpmApi } from "../kpmApi";
import type { ChangeOp, ChangeOutcome } from "../kpmTypes";
import { withApprovals, type RequestApproval } from "./withApprovals";

export type ChooseRepository = (name: string, repositories: string[]) => Promise<string | null>;

export const maxRepositoryRounds = 3;
export const repositoryLimitError = "the package still needs a repository after choosing one";

// One change to a project, asking for approvals and, for an added package
// that several repositories offer, which repository to take it from.
export async function applyProjectChange(
  requestApproval: RequestApproval,
  chooseRepository: ChooseRepository,
  path: string,
  op: ChangeOp,
): Promise<ChangeOutcome | null> {
  let current = op;
  for (let round = 1; ; round++) {
    const outcome = await withApprovals(requestApproval, (approve) => kpmApi.change(path, current, approve));
    if (!outcome || outcome.status !== "chooseRepository" || current.kind !== "add") return outcome;
    const repository = await chooseRepository(outcome.name, outcome.repositories);
    if (repository === null) return null;
    if (round >= maxRepositoryRounds) throw new Error(repositoryLimitError);
    current = { ...current, repository };
  }
}

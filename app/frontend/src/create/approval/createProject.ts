import { kpmApi } from "../kpmApi";
import type { ChangeOutcome, CreatedProject, CreateRequest } from "../kpmTypes";
import { withApprovals, type RequestApproval } from "./withApprovals";

// Creates a project, then asks for the sources its template's packages need.
// When those are refused, `resolve` stays the pending needsApproval outcome.
export async function createProject(requestApproval: RequestApproval, request: CreateRequest): Promise<CreatedProject | null> {
  const result = await withApprovals(requestApproval, (approve) => kpmApi.createProject({ ...request, approve }));
  if (!result || result.status !== "created") return null;
  if (result.resolve.status !== "needsApproval") return result;
  const pending = result.resolve;
  let first = true;
  const resolve = await withApprovals<ChangeOutcome>(requestApproval, (approve) => {
    if (first) {
      first = false;
      return Promise.resolve(pending);
    }
    return kpmApi.change(result.path, { kind: "resolve" }, approve);
  });
  return { ...result, resolve: resolve ?? pending };
}

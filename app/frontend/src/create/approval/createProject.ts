import { kpmApi } from "../kpmApi";
import type { CreatedProject, CreateRequest } from "../kpmTypes";
import { resolvePending } from "./resolvePending";
import { withApprovals, type RequestApproval } from "./withApprovals";

// Creates a project, then asks for the sources its template's packages need.
// When those are refused, `resolve` stays the pending needsApproval outcome.
export async function createProject(requestApproval: RequestApproval, request: CreateRequest): Promise<CreatedProject | null> {
  const result = await withApprovals(requestApproval, (approve) => kpmApi.createProject({ ...request, approve }));
  if (!result || result.status !== "created") return null;
  return { ...result, resolve: await resolvePending(requestApproval, result.path, result.resolve) };
}

import { endpoint, useQuery } from "../../api/query";
import { kpmApi } from "../kpmApi";
import { kpmKeys } from "../kpmQueries";

// One request per Unity version per page load; a failure counts as no link
// and stays so until the page is reloaded.
const answers = new Map<string, Promise<string | null>>();

export function hubInstallLinkFor(version: string): Promise<string | null> {
  let answer = answers.get(version);
  if (!answer) {
    answer = kpmApi.hubInstallLink(version).then(
      (link) => link ?? null,
      () => null,
    );
    answers.set(version, answer);
  }
  return answer;
}

// For tests: forgets every answer, as a page reload would.
export function forgetHubInstallLinks(): void {
  answers.clear();
}

const hubInstallLinkQuery = (version: string) =>
  endpoint(kpmKeys.hubInstallLink(version), async () => ({ version, link: await hubInstallLinkFor(version) }));

export function useHubInstallLink(version: string | null, known: string | null): string | null {
  const asked = version ?? "";
  // The answer names its version: one for another version is no answer yet.
  const { data: found } = useQuery(hubInstallLinkQuery(asked), {
    enabled: !known && !!version,
  });
  if (known) return known;
  if (!version) return null;
  return found?.version === version ? found.link : null;
}

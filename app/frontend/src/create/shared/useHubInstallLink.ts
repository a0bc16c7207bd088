import { useEffect, useState } from "react";
import { kpmApi } from "../kpmApi";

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

export function useHubInstallLink(version: string | null, known: string | null): string | null {
  const [found, setFound] = useState<{ version: string; link: string | null } | null>(null);
  useEffect(() => {
    if (known || !version) return;
    let current = true;
    void hubInstallLinkFor(version).then((link) => {
      if (current) setFound({ version, link });
    });
    return () => {
      current = false;
    };
  }, [version, known]);
  if (known) return known;
  if (!version) return null;
  return found?.version === version ? found.link : null;
}

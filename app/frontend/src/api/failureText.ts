import { errorText } from "../state/launcherCore";

// The text of the first failure among a screen's loads and calls (null when
// none failed); the query layer keeps null for "no failure".
export function failureText(...failures: unknown[]): string | null {
  const failure = failures.find((f) => f !== null && f !== undefined);
  return failure === undefined ? null : errorText(failure);
}

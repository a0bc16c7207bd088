import { failureWords } from "./serviceError";

// The text of the first failure among a screen's loads and calls (null when
// none failed); the query layer keeps null for "no failure". A failure of the
// service reads as words with advice.
export function failureText(...failures: unknown[]): string | null {
  const failure = failures.find((f) => f !== null && f !== undefined);
  return failure === undefined ? null : failureWords(failure).text;
}

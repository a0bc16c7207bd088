// The text to show for a failed call to the service. A refused request comes
// back as "<status> <phrase>: <body>", after "<METHOD> <path>: " when the
// back end names the request; when the body is the service's JSON error,
// the request and its message are what the user should read, not the body.
import { contextSeparator, errorKinds, leadOf, textPattern } from "./errorKinds";
import { errorText } from "./errorText";

// The values of the back end's texts, as the patterns below take them.
const requestLabel = "[A-Z]+ \\S+";
const jsonBody = "(\\{[\\s\\S]*\\})";
const labelled = textPattern(errorKinds.context, [requestLabel, ""]);
const afterContext = `(?:^|${textPattern(contextSeparator)})`;

const statusWithBody = new RegExp(`^((?:${labelled})?)${textPattern(errorKinds.api_refused, ["\\d{3}", "[^:]*", jsonBody])}$`);

function messageOf(body: unknown): string | null {
  if (!body || typeof body !== "object") return null;
  const b = body as { errors?: unknown; message?: unknown; error?: unknown };
  if (Array.isArray(b.errors)) {
    const first = b.errors[0] as { message?: unknown } | undefined;
    if (typeof first?.message === "string" && first.message.trim()) return first.message.trim();
  }
  if (typeof b.message === "string" && b.message.trim()) return b.message.trim();
  if (typeof b.error === "string" && b.error.trim()) return b.error.trim();
  return null;
}

export function serviceErrorText(e: unknown): string {
  const text = errorText(e);
  const m = statusWithBody.exec(text.trim());
  if (!m) return text;
  try {
    const message = messageOf(JSON.parse(m[2]));
    return message === null ? text : m[1] + message;
  } catch {
    // A body cut short by the back end is not JSON: keep the whole text.
    return text;
  }
}

// A failure as a person reads it: what went wrong and what to do next, and
// whether trying again can help. The back end's own text stays in its log
// (and in the hover text where a screen shows one).
export interface FailureWords {
  text: string;
  retry: boolean;
}

const unreachable = leadOf(errorKinds.api_unreachable);
// "<status> <phrase>: <body>", possibly after a request label.
const statusLine = new RegExp(`${afterContext}${textPattern(errorKinds.api_refused, ["(\\d{3})", "([^:]*?)", "([\\s\\S]*)"])}$`);
const statusJson = new RegExp(`${afterContext}${textPattern(errorKinds.api_refused, ["(\\d{3})", "([^:{]*)", jsonBody])}$`);
// The network layer's own sentence: "Can't reach the service: why. Check …",
// with the transport's text in parentheses after it.
const reachWords = new RegExp(`${textPattern(errorKinds.net_unreached, ["[^:]*", "([^.]*)", "([^(]*?)"])}\\s*(?:\\(|$)`);
const silence = new RegExp(textPattern(errorKinds.net_stalled, ["\\d+"]));
// A GraphQL answer that the service is unavailable: "op: message (reason)".
const busy = new RegExp(`^${textPattern(errorKinds.api_busy, ["[\\w.]+", "[\\s\\S]*", "[a-z_]+"])}$`);
const tryAgain = "then try again.";

function sentence(s: string): string {
  const t = s.trim().replace(/[.\s]+$/, "");
  return t ? `${t[0].toUpperCase()}${t.slice(1)}.` : "";
}

function statusWords(status: number, phrase: string, body: string): FailureWords | null {
  let message: string | null = null;
  try {
    message = messageOf(JSON.parse(body));
  } catch {
    message = null;
  }
  const said = message ? ` It said: ${sentence(message)}` : "";
  if (status === 429) return { text: `The Orvane service is busy right now.${said} Wait a minute, ${tryAgain}`, retry: true };
  if (status >= 500)
    return {
      text: `The Orvane service is having trouble right now (${status} ${phrase}).${said} Try again in a few minutes.`,
      retry: true,
    };
  if (status === 404)
    return { text: `The Orvane service could not find what was asked for (${message ?? `${status} ${phrase}`}).`, retry: false };
  if (message) return { text: `The Orvane service refused the request: ${sentence(message)}`, retry: false };
  return null;
}

// A launcher API failure that the service or the network caused, in words;
// null for every other text, which is the caller's own and already worded.
export function launcherApiFailure(raw: string): FailureWords | null {
  const text = raw.trim();
  const at = text.indexOf(unreachable);
  if (at < 0) {
    // A request the service answered with its JSON error: "404 Not Found: {…}".
    const s = statusJson.exec(text);
    return s ? statusWords(Number(s[1]), s[2], s[3]) : null;
  }
  const cause = text.slice(at + unreachable.length);
  // A refusal's body may be empty: its text then ends in the separator the page trims off.
  const whole = raw.slice(raw.indexOf(unreachable) + unreachable.length);
  if (silence.test(cause))
    return { text: `The Orvane service stopped answering. Check your internet connection, ${tryAgain}`, retry: true };
  const reach = reachWords.exec(cause);
  if (reach) return { text: `Couldn't reach the Orvane service: ${reach[1]}. ${reach[2].trim()}, ${tryAgain}`, retry: true };
  if (busy.test(cause)) return { text: "The Orvane service is busy right now. Try again in a few minutes.", retry: true };
  const s = statusLine.exec(whole);
  if (s && Number(s[1]) >= 400) {
    const worded = statusWords(Number(s[1]), s[2], s[3]);
    if (worded) return worded;
  }
  return { text: `Couldn't reach the Orvane service. Check your internet connection, ${tryAgain}`, retry: true };
}

// A failure of a call the service or the network did not let through.
export const serviceNotReached = (e: unknown): boolean => errorText(e).includes(unreachable);

// Any failure's text for a screen: the service's failures in words, every
// other text as it came.
export function failureWords(e: unknown): FailureWords {
  const raw = errorText(e);
  return launcherApiFailure(raw) ?? { text: raw, retry: false };
}

const notFound = new RegExp(`^(?:${labelled})?${textPattern(errorKinds.api_refused, ["404", "[^:]*", ""])}`);

// An update check's failure: the manifest request that finds no version of
// the game on its channel is no fault, and checking later can help.
export function updateCheckFailure(message: string): FailureWords {
  if (notFound.test(message.trimStart()))
    return { text: "No version of this game is offered on this channel yet. Check again later, or choose another channel.", retry: true };
  return failureWords(message);
}

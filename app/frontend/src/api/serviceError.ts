// The text to show for a failed call to the service. A refused request comes
// back as "<status> <phrase>: <body>", after "<METHOD> <path>: " when the
// back end names the request; when the body is the service's JSON error,
// the request and its message are what the user should read, not the body.
import { errorText } from "../state/launcherCore";

const statusWithBody = /^((?:[A-Z]+ \S+: )?)\d{3} [^:]*: (\{[\s\S]*\})$/;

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

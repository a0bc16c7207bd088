// The words of a package-manager job: its waits as the back end reports them
// on `kpm-progress`, and its end when it fails or is cancelled, named after
// the label the page runs it under.
import { contextSeparator, errorKinds, leadOf, textPattern } from "../../api/errorKinds";

// A wait is reported as "<listing URL or package>: <notice>" with nothing done.
export interface JobWait {
  subject: string;
  words: string;
  // The failure the request was tried again after, while it is tried again.
  after?: string;
}

// The back end's words for a request that has had no answer for a few
// seconds, and for its answer coming after all.
const quietNotice = errorKinds.kpm_quiet;
// How long a request has been silent when that is said.
export const quietAfterMs = 5000;
export const isQuiet = (wait: JobWait): boolean => wait.words === quietNotice;
export const answeredNotice = errorKinds.kpm_answered;
// What follows the failure in a retry's notice.
const retrying = new RegExp(`${textPattern(errorKinds.net_retrying, ["", "\\d+"])}$`);

// The wait a new report leaves the job in: an answer ends it; a request that
// is silent again after a retry keeps the failure it was retried for.
export function nextWait(previous: JobWait | null, report: JobWait): JobWait | null {
  if (report.words === answeredNotice) return null;
  if (report.words !== quietNotice) return report;
  if (previous?.subject !== report.subject) return report;
  const after = retrying.test(previous.words) ? previous.words.replace(retrying, "") : previous.after;
  return after ? { ...report, after } : report;
}

// The text a job fails with when kpm_cancel ended it.
export const cancelledText = errorKinds.kpm_cancelled;

export function jobWait(p: { name: string; done: number; total: number | null }): JobWait | null {
  if (p.done !== 0 || (p.total !== null && p.total !== 0)) return null;
  const at = p.name.indexOf(": ");
  if (at <= 0) return null;
  return { subject: p.name.slice(0, at), words: p.name.slice(at + 2) };
}

// A repository as the page knows it: its address and, when its listing says, its name.
export interface KnownRepository {
  url: string;
  name: string | null;
}

const bare = (url: string) => url.replace(/\/+$/, "");

// Where the job waits: a listing's repository by its name (by its host when
// it has none), a package's download by the package's name.
function waitPlace(subject: string, repositories: readonly KnownRepository[]): string {
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(subject)) {
    const known = repositories.find((r) => {
      const base = bare(r.url);
      return base !== "" && (bare(subject) === base || subject.startsWith(`${base}/`));
    });
    if (known?.name) return `the repository ${known.name}`;
    try {
      const host = new URL(subject).host;
      return host ? `the repository at ${host}` : subject;
    } catch {
      return subject;
    }
  }
  return `the download of ${subject}`;
}

// "Waiting 12 s for the repository Example Packages: no answer yet."
export function waitText(wait: JobWait, seconds: number, repositories: readonly KnownRepository[] = []): string {
  let words = wait.words;
  if (words === quietNotice) words = wait.after ? `no answer yet, after trying again (${wait.after}).` : "no answer yet.";
  return `Waiting ${seconds} s for ${waitPlace(wait.subject, repositories)}: ${words}`;
}

interface Job {
  label: RegExp;
  // What the failure says could not be done.
  action: string;
  // What a cancel left undone; a job that may have changed something before
  // its cancel took effect has none.
  undone: string | null;
}

const jobs: Job[] = [
  { label: /^Adding the exporter$/, action: "add the exporter", undone: "The exporter was not added." },
  { label: /^Adding (.+)$/, action: "add $1", undone: "$1 was not added." },
  { label: /^Removing (.+)$/, action: "remove $1", undone: "$1 was not removed." },
  { label: /^Upgrading (.+)$/, action: "upgrade $1", undone: "$1 was not upgraded." },
  { label: /^Upgrading$/, action: "upgrade the packages", undone: "No package was upgraded." },
  { label: /^Resolving$/, action: "install what the project asks for", undone: "Nothing was installed." },
  { label: /^Repairing$/, action: "repair the packages", undone: "Nothing was reinstalled." },
  { label: /^Checking for updates$/, action: "check for updates", undone: null },
  { label: /^Installing$/, action: "install the package", undone: "Nothing was installed." },
  { label: /^Creating the project$/, action: "create the project", undone: null },
  { label: /^Migrating$/, action: "migrate the project", undone: null },
];

function jobOf(label: string): { action: string; undone: string | null } {
  for (const job of jobs) {
    const m = job.label.exec(label);
    if (!m) continue;
    const fill = (text: string) => text.replace("$1", m[1] ?? "");
    return { action: fill(job.action), undone: job.undone && fill(job.undone) };
  }
  return { action: label.charAt(0).toLowerCase() + label.slice(1), undone: null };
}

export const isCancelled = (error: string): boolean =>
  error.trim() === cancelledText || error.endsWith(`${contextSeparator}${cancelledText}`);

// "Cancelled. com.example.tool was not added."
export function cancelledJobText(label: string): string {
  const { undone } = jobOf(label);
  return undone ? `Cancelled. ${undone}` : "Cancelled.";
}

// A failure that came from the network: the advice is to check the connection.
const networkFailure = new RegExp(errorKinds.network.map((words) => textPattern(leadOf(words))).join("|"), "i");
const advised = new RegExp(textPattern(errorKinds.check_connection), "i");

// The back end's text as a sentence, with the advice a network failure takes.
export function withAdvice(error: string): string {
  const reason = error.trim().replace(/[.\s]+$/, "");
  if (!networkFailure.test(reason)) return `${reason}.`;
  return advised.test(reason) ? `${reason}. Try again once it answers.` : `${reason}. Check your connection and try again.`;
}

// "Could not add com.example.tool: <the back end's text>. Check your connection and try again."
export function jobFailureText(label: string, error: string): string {
  return `Could not ${jobOf(label).action}: ${withAdvice(error)}`;
}

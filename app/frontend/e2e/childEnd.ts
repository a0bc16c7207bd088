// The end of a program the browser tests started, checked as the native
// tests check theirs: exit 0 unless the test asked for another end, and no
// sanitizer report in its output (a report with a clean exit still fails).

const marks = [
  "ERROR: AddressSanitizer",
  "ERROR: LeakSanitizer",
  "WARNING: ThreadSanitizer",
  "ERROR: ThreadSanitizer",
  "ERROR: UndefinedBehaviorSanitizer",
  "runtime error:",
];

export function isSanitizerLine(line: string): boolean {
  if (marks.some((m) => line.includes(m))) return true;
  const summary = line.indexOf("SUMMARY: ");
  return summary >= 0 && line.includes("Sanitizer", summary);
}

// Watches a program's output lines and tells how it ended.
export class ChildEnd {
  readonly reports: string[] = [];
  private ended?: { code: number | null; signal: NodeJS.Signals | null };

  constructor(private readonly program: string) {}

  see(line: string): void {
    if (isSanitizerLine(line)) this.reports.push(line);
  }

  exited(code: number | null, signal: NodeJS.Signals | null): void {
    this.ended = { code, signal };
  }

  // Throws, naming the program, unless it exited `expected` with no report.
  check(tail: string, expected = 0): void {
    const e = this.ended;
    const how = !e ? "has not ended" : e.signal ? `was killed by ${e.signal}` : `exited with ${e.code}`;
    if (this.reports.length) throw new Error(`${this.program} ${how} and reported a fault:\n${this.reports.join("\n")}\n${tail}`);
    if (!e || e.signal || e.code !== expected) throw new Error(`${this.program} ${how}, expected exit ${expected}:\n${tail}`);
  }
}

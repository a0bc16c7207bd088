// A project path reduced as the back end reduces it before comparing: "."
// and ".." resolved, repeated and trailing "/" removed. Letter case and
// backslashes are kept: on Linux "/p/game" and "/p/Game" are two folders.
export function projectPathKey(path: string): string {
  const absolute = path.startsWith("/");
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") {
      if (parts.length > 0 && parts[parts.length - 1] !== "..") {
        parts.pop();
        continue;
      }
      if (absolute) continue;
    }
    parts.push(part);
  }
  const out = (absolute ? "/" : "") + parts.join("/");
  return out === "" && path !== "" ? "." : out;
}

export const sameProjectPath = (a: string, b: string) => projectPathKey(a) === projectPathKey(b);

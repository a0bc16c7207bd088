// A path relative to a root folder when it lies inside it, else the path.
// Paths in the Windows form (with a backslash) compare without regard to
// letter case; slash paths are Linux paths and compare exactly, so a folder
// in other letters is never taken for the root.
export function pathRelativeTo(path: string, root: string): string {
  if (!root) return path;
  const stripped = root.replace(/[\\/]+$/, "");
  const windows = stripped.includes("\\") || path.includes("\\");
  const prefix = stripped + (windows ? "\\" : "/");
  const head = path.slice(0, prefix.length);
  const inside = windows ? head.toLowerCase() === prefix.toLowerCase() : head === prefix;
  return path.length > prefix.length && inside ? path.slice(prefix.length) : path;
}

// A path as this platform writes it. Publishers write the paths inside their
// content in the Windows form ("bin\game.sh"); here the separator is "/".
export const shownPath = (path: string): string => path.replace(/\\/g, "/");

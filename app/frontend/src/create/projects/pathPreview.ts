// Where a new project will go: the location without trailing separators,
// joined with the name by the location's own separator.
export function pathPreview(location: string, name: string): string {
  const separator = location.includes("\\") ? "\\" : "/";
  return location.replace(/[\\/]+$/, "") + separator + name.trim();
}

// "windows-il2cpp" reads Windows IL2CPP, "mac-mono" Mac Mono.
export function moduleShortLabel(id: string): string {
  const dash = id.indexOf("-");
  const platform = dash < 0 ? id : id.slice(0, dash);
  const backend = dash < 0 ? "" : id.slice(dash + 1);
  const p = platform === "mac" ? "Mac" : platform.charAt(0).toUpperCase() + platform.slice(1);
  const b = backend === "il2cpp" ? "IL2CPP" : backend === "mono" ? "Mono" : backend;
  return b ? `${p} ${b}` : p;
}

export const templateLabels: Record<string, string> = {
  "com.tolmek.template.avatar": "Avatar template",
  "com.tolmek.template.world": "World template",
};

export const templateLabel = (id: string): string => templateLabels[id] ?? id;

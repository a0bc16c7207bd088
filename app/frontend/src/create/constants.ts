// Fixed names of the creators' area.
import type { CreateTabId } from "./pendingLink";

// The first is the template preselected wherever one is.
export const officialTemplates = ["com.tolmek.template.avatar", "com.tolmek.template.world"] as const;
export const defaultTemplate: string = officialTemplates[0];

export const exporterPackage = "com.tolmek.port.exporter";

export const unityModuleLabels: Record<string, string> = {
  "windows-mono": "Windows Build Support (Mono)",
  "windows-il2cpp": "Windows Build Support (IL2CPP)",
  "mac-mono": "Mac Build Support (Mono)",
  "mac-il2cpp": "Mac Build Support (IL2CPP)",
  "linux-mono": "Linux Build Support (Mono)",
  "linux-il2cpp": "Linux Build Support (IL2CPP)",
};

export const moduleLabel = (id: string): string => unityModuleLabels[id] ?? id;

export const createTabs: { id: CreateTabId; label: string }[] = [
  { id: "projects", label: "Projects" },
  { id: "templates", label: "Templates" },
  { id: "packages", label: "Packages" },
  { id: "repositories", label: "Repositories" },
  { id: "unity", label: "Unity" },
];

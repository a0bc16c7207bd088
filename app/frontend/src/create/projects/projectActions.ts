import { invokeCommand } from "../../api/bridge";
import type { DeleteProjectResult, ProjectSummary, RequiredEditor } from "../kpmTypes";

// What to say when Open in Unity could not open the editor; null when it did.
export function openInUnityNotice(editor: RequiredEditor, notInstalled: (version: string) => string): string | null {
  if (editor.installed !== null) return null;
  return editor.version ? notInstalled(editor.version) : "This project names no Unity version.";
}

export function deletedNotice(project: Pick<ProjectSummary, "name">, result: DeleteProjectResult): string {
  if (result.listError) return result.listError;
  return result.permanent ? `${project.name} was deleted permanently.` : `${project.name} was moved to the ${result.trash}.`;
}

// The system's file manager opens the folder; `with` stays unset.
export const showInFolder = (path: string) =>
  void invokeCommand("plugin:opener|open_path", { path }).catch((e) => console.error("show in folder", e));

// Shown when the trimmed, lower-cased query is in the name or the path.
export function filterProjects(projects: ProjectSummary[], search: string): ProjectSummary[] {
  const q = search.trim().toLowerCase();
  if (!q) return projects;
  return projects.filter((p) => p.name.toLowerCase().includes(q) || p.path.toLowerCase().includes(q));
}

import type { EditorInstall } from "../kpmTypes";

export const firstRunSteps = [
  { id: "signin", label: "Sign in" },
  { id: "hub", label: "Unity Hub" },
  { id: "editor", label: "Unity editor" },
  { id: "accelerator", label: "Accelerator" },
  { id: "template", label: "Template" },
  { id: "project", label: "First project" },
] as const;

export type FirstRunStep = (typeof firstRunSteps)[number]["id"];

// The setup takes the editor whose version is the required one, or a build of it.
export const setupEditor = (editors: EditorInstall[], required: string | null): EditorInstall | null =>
  required ? (editors.find((e) => e.version === required || e.version.startsWith(required + ".")) ?? null) : null;

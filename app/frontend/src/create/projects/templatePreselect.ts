import type { TemplateChoice } from "./useTemplateChoices";

// A form starts on a template only when a project can be made from it: the
// one asked for if it can, else the first that can, else none (and the form
// says why) so that its defaults never fail.
export function preselectedTemplate(choices: TemplateChoice[], wanted: string | null): string | null {
  const usable = choices.filter((c) => c.available);
  return (usable.find((c) => c.value === wanted) ?? usable[0])?.value ?? null;
}

// Why no template can be chosen yet; `then` names the step after adding one.
export function noTemplateText(loading: boolean, error: string | null, then = ""): string {
  if (loading) return "Reading the repositories' listings…";
  if (error) return `The repositories' listings could not be read: ${error}`;
  return `No repository lists a template yet. Add a repository that lists one under Repositories${then}.`;
}

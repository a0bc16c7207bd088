import { queryHelpers, type Matcher } from "@testing-library/react";

// The one element inside `container` whose hover text matches.
export function byTooltip(container: HTMLElement, text: Matcher): HTMLElement {
  const found = queryHelpers.queryAllByAttribute("data-tooltip", container, text);
  if (found.length !== 1) throw new Error(`expected one element with the tooltip ${String(text)}, found ${found.length}`);
  return found[0];
}

import { clsx, type ClassValue } from "clsx";
import { extendTailwindMerge } from "tailwind-merge";

// tailwind-merge taught the stylesheet's own classes, so that a caller's
// class replaces a component's for the same property.
const merge = extendTailwindMerge<"type-style" | "surface-selected">({
  extend: {
    theme: { spacing: ["page", "chrome", "sidebar"] },
    classGroups: {
      "type-style": [{ type: ["display", "page-title", "card-title", "section-label", "field-label", "small", "mono"] }],
      shadow: [{ shadow: ["focus", "dialog", "toast"] }],
      "surface-selected": ["surface-selected", "surface-selected-left"],
    },
  },
});

// Joins the classes that are set and keeps, of two that set one property, the later.
export function mergeClasses(...classes: ClassValue[]): string {
  return merge(clsx(classes));
}

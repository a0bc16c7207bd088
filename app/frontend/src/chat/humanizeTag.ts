// "early_access-tester" reads "early access tester"; the chips capitalise it.
export const humanizeTag = (tag: string): string => tag.replace(/[_-]/g, " ");

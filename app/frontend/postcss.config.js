import autoprefixer from "autoprefixer";
import tailwindcss from "tailwindcss";

// Tailwind's before:/after: variants add `content: var(--tw-content)` with no
// source; given its rule's, Vite knows which file it came from and stays quiet.
export const declarationSource = {
  postcssPlugin: "orvane-declaration-source",
  Declaration(decl) {
    if (!decl.source && decl.parent?.source) decl.source = decl.parent.source;
  },
};

export default {
  plugins: [tailwindcss(), autoprefixer(), declarationSource],
};

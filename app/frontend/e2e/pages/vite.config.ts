import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import autoprefixer from "autoprefixer";
import tailwindcss from "tailwindcss";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import baseTailwind from "../../tailwind.config.js";
import { declarationSource } from "../../postcss.config.js";
import { licensesChunk } from "../../scripts/licenses.mjs";

// The fixture pages of the browser tests: a second build, never embedded,
// served by `orvane-invoke --page-dir` under the launcher's security policy.
// Each page is one HTML file here that imports what it shows from src/.
const root = fileURLToPath(new URL(".", import.meta.url));
const pages = Object.fromEntries(
  readdirSync(root)
    .filter((f) => f.endsWith(".html"))
    .map((f) => [f.replace(/\.html$/, ""), fileURLToPath(new URL(f, import.meta.url))]),
);

export default defineConfig({
  root,
  base: "/",
  clearScreen: false,
  // No fixture page opens the acknowledgements: an empty chunk stands for the build's.
  plugins: [react(), licensesChunk(() => ({ texts: [], debian: [], npm: [] }))],
  css: {
    postcss: {
      plugins: [
        tailwindcss({ ...baseTailwind, content: [...(baseTailwind.content as string[]), "./e2e/pages/**/*.{html,ts,tsx}"] }),
        autoprefixer(),
        declarationSource,
      ],
    },
  },
  build: {
    outDir: process.env.ORVANE_E2E_PAGES_DIR ?? fileURLToPath(new URL("../../../../build/e2e-pages", import.meta.url)),
    emptyOutDir: true,
    assetsDir: "assets",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: { input: pages },
  },
});

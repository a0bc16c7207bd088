import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import prettier from "eslint-config-prettier";
import jsxA11y from "eslint-plugin-jsx-a11y";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import { fileURLToPath } from "node:url";
import tseslint from "typescript-eslint";
import boundaries from "./lint/featureBoundaries.js";
import cycles from "./lint/noImportCycles.js";
import tooltips from "./lint/noNativeTooltips.js";

const srcDir = fileURLToPath(new URL("./src", import.meta.url));

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    // tsc's noUnusedLocals and noUnusedParameters already report these.
    rules: { "@typescript-eslint/no-unused-vars": "off" },
  },
  {
    // The page's own code; the browser tests' specs are Node code driving Playwright.
    files: ["src/**/*.{ts,tsx}", "e2e/pages/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks },
    extends: [jsxA11y.flatConfigs.recommended],
    languageOptions: { globals: globals.browser },
    rules: {
      // The two hook rules only: the plugin's compiler-based rules judge code by
      // what a React Compiler build needs, which the page is not, and doubled the run.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // autoFocus only ever moves to the first field of a form or dialog the user just opened.
      "jsx-a11y/no-autofocus": "off",
      // A label may wrap the page's own controls, and its text may sit a few elements down.
      "jsx-a11y/label-has-associated-control": ["error", { controlComponents: ["Input", "Checkbox", "Switch"], depth: 4 }],
    },
  },
  {
    // The browser tests' fixture pages mount one piece of a feature alone, as
    // the feature's own tests do, so they may reach past its public file.
    files: ["src/**/*.{ts,tsx}"],
    plugins: { orvane: boundaries },
    rules: { "orvane/feature-boundaries": ["error", { srcDir }] },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { cycles },
    rules: { "cycles/no-import-cycles": ["error", { srcDir }] },
  },
  {
    files: ["src/**/*.{ts,tsx}", "e2e/pages/**/*.{ts,tsx}"],
    plugins: { tooltips },
    rules: {
      "tooltips/no-native-tooltips": [
        "error",
        {
          // Their title is their own heading or name, never an element's title attribute.
          titledComponents: [
            "Composer",
            "EmptyState",
            "FixedEntry",
            "FriendSection",
            "KpmDialog",
            "KpmEmptyState",
            "KpmErrorBox",
            "KpmSection",
            "MoreMenu",
            "PageHeader",
            "SettingsSection",
            "StepCard",
          ],
        },
      ],
    },
  },
  {
    files: ["*.{js,mjs,ts}", "scripts/**", "lint/**", "e2e/**/*.ts", "e2e/pages/vite.config.ts"],
    languageOptions: { globals: globals.node },
  },
  prettier,
);

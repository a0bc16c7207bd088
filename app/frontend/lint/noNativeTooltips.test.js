import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import { noNativeTooltips } from "./noNativeTooltips.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const tester = new RuleTester({
  languageOptions: { ecmaVersion: 2022, sourceType: "module", parserOptions: { ecmaFeatures: { jsx: true } } },
});
const options = [{ titledComponents: ["SettingsSection", "Kpm.Dialog"] }];
const valid = (code) => ({ code, options });
const invalid = (code, messageId) => ({ code, options, errors: [{ messageId }] });

tester.run("no-native-tooltips", noNativeTooltips, {
  valid: [
    valid('<button data-tooltip="Close" aria-label="Close" />'),
    valid('<SettingsSection title="Startup" />'),
    valid('<Kpm.Dialog title="Add a repository" />'),
    valid('document.title = "Orvane Launcher";'),
    valid('el.setAttribute("aria-label", "Page 1 of 2");'),
  ],
  invalid: [
    invalid('<span title="/games/x">x</span>', "attribute"),
    invalid("<div title={path} />", "attribute"),
    invalid('<Button title="Refresh" />', "component"),
    invalid('<Dialog.Close title="Close" />', "component"),
    invalid('nav.title = "1–10 / 20 chunks";', "script"),
    invalid('el.setAttribute("title", text);', "script"),
  ],
});

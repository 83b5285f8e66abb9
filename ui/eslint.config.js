// Lints the web user interface: the recommended JavaScript and Vue rules.
import js from "@eslint/js";
import vue from "eslint-plugin-vue";
import globals from "globals";

export default [
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...vue.configs["flat/essential"],
  {
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: "module",
      globals: { ...globals.browser },
    },
    rules: {
      // Log text holds control characters; patterns that find them are meant.
      "no-control-regex": "off",
      // Editors hand a reactive fields object to their tabs, which fill it in.
      "vue/no-mutating-props": ["error", { shallowOnly: true }],
    },
  },
  {
    // Core commands and the host's facilities are named functions of the bridge modules, so each
    // name and argument shape lives in one place: no call of the three ways to send one by name.
    files: ["src/**"],
    ignores: ["src/bridge/**"],
    rules: {
      "no-restricted-syntax": ["error", {
        selector: "CallExpression[callee.name=/^(invoke|safeInvoke|hostInvoke)$/]",
        message: "Call the core through a named function of a module in src/bridge/.",
      }],
    },
  },
  {
    files: ["tests/**", "vite.config.js", "eslint.config.js"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];

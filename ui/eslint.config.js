// Lint of the page: TypeScript's recommended rules, type-only imports written as such, one import order,
// and the bridge reached only from the shell modules and the photo sources.
import js from "@eslint/js";
import importPlugin from "eslint-plugin-import";
import tseslint from "typescript-eslint";

const bridgeOwners = ["src/shell/**", "src/sources/**", "src/test/**"];

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    plugins: { import: importPlugin },
    languageOptions: { ecmaVersion: 2022, sourceType: "module" },
    settings: { "import/resolver": { node: { extensions: [".ts", ".tsx", ".js"] } } },
    rules: {
      "@typescript-eslint/consistent-type-imports": ["error", { fixStyle: "inline-type-imports" }],
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "import/order": [
        "error",
        {
          groups: [["builtin", "external"], ["internal", "parent", "sibling", "index"]],
          "newlines-between": "always",
          alphabetize: { order: "asc", caseInsensitive: true },
        },
      ],
      "import/no-duplicates": "error",
      "import/no-self-import": "error",
      eqeqeq: ["error", "always", { null: "ignore" }],
    },
  },
  {
    // Everything else goes through the typed command map (shell/commands) and the shell's typed modules.
    files: ["src/**/*.{ts,tsx}"],
    ignores: bridgeOwners,
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/shell/core", "**/shell/core.ts"],
              message: "Only shell/ and sources/ reach the bridge; use shell/commands or the shell's typed modules.",
            },
          ],
        },
      ],
      "no-restricted-syntax": [
        "error",
        {
          selector: "MemberExpression[property.name='__PICTRAIL__']",
          message: "Only shell/ touches the bridge global.",
        },
      ],
    },
  },
);

// The licences chunk, made by scripts/licenses.mjs while the page builds.
declare module "virtual:licenses" {
  export const LICENSES_JSON: string;
}

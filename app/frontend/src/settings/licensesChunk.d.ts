// The licences chunks, made by scripts/licenses.mjs while the page builds.
declare module "virtual:licenses" {
  // Loaders of the pieces of the document's JSON text, in order.
  export const LICENSES_PARTS: (() => Promise<{ default: string }>)[];
}

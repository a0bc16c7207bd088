// Features reach each other only through their public file (src/<feature>/index.ts),
// and the shared folders stay below the features: they import none of them.
// Below the features the page is layered: api/ (the bridge, the wrappers every
// layer shares, text and units) at the bottom, ui/ and state/ on it, side by
// side; no file reaches up a layer. The tests and their fixtures (test/) sit
// above all of it, and the shell is the one feature no other feature imports.
import path from "node:path";

const FEATURES = new Set(["chat", "create", "game", "settings", "shell"]);
const SHARED = new Set(["api", "state", "ui", "test"]);

// The folders of src/ each lower folder may import besides its own; files of
// src/ itself stand for the whole page (App) or its build (buildSettings).
const LAYERS = new Map([
  ["api", new Set(["assets"])],
  ["ui", new Set(["api", "assets"])],
  ["state", new Set(["api", "assets"])],
]);
const PAGE_FILES = new Set(["App", "main"]);

function isTestFile(file) {
  return /\.test\.[jt]sx?$/.test(file) || file.split(path.sep).includes("test");
}

// The first name of a path below src/ ("chat" for src/chat and src/chat/x.ts), null outside src/.
function firstName(srcDir, target) {
  const rel = path.relative(srcDir, target);
  if (rel === "" || rel.startsWith("..") || path.isAbsolute(rel)) return null;
  return rel.split(path.sep)[0];
}

function isPublicFile(srcDir, target, feature) {
  const rel = path.relative(path.join(srcDir, feature), target);
  return rel === "" || rel === "index" || rel === "index.ts" || rel === "index.tsx";
}

export const featureBoundaries = {
  meta: {
    type: "problem",
    docs: { description: "features import each other only through their public index file" },
    schema: [{ type: "object", properties: { srcDir: { type: "string" } }, required: ["srcDir"], additionalProperties: false }],
    messages: {
      deep: "Import {{feature}} through its public file ({{publicPath}}), not {{source}}.",
      shared: "The shared folder {{from}}/ must not import the {{feature}} feature.",
      layer: "{{from}}/ lies below {{target}}: it must not import {{source}}.",
      shell: "Only the page itself imports the shell, not the {{from}} feature.",
    },
  },
  create(context) {
    const srcDir = path.resolve(context.options[0].srcDir);
    const file = context.physicalFilename;
    // The folder of src/ the file lies in; a file of src/ itself belongs to none.
    const from = path.dirname(file) === srcDir ? "" : firstName(srcDir, file);

    const tested = isTestFile(path.relative(srcDir, file));

    // Within the layers below the features: an import of a folder (or of the
    // page itself) that is not below the importer.
    function reachesUp(target) {
      if (tested || !LAYERS.has(from)) return null;
      const to = firstName(srcDir, target);
      if (to === null || to === from || FEATURES.has(to)) return null;
      const isFolder = path.dirname(target) !== srcDir;
      if (isFolder) return LAYERS.get(from).has(to) ? null : `${to}/`;
      return PAGE_FILES.has(path.basename(target).replace(/\.[jt]sx?$/, "")) ? "the page" : null;
    }

    function check(node) {
      const source = node?.value;
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const target = path.resolve(path.dirname(file), source);
      const above = reachesUp(target);
      if (above !== null) {
        context.report({ node, messageId: "layer", data: { from, target: above, source } });
        return;
      }
      const feature = firstName(srcDir, target);
      if (!FEATURES.has(feature) || feature === from) return;
      if (feature === "shell" && FEATURES.has(from) && !tested) {
        context.report({ node, messageId: "shell", data: { from } });
        return;
      }
      if (SHARED.has(from)) {
        context.report({ node, messageId: "shared", data: { from, feature } });
      } else if (!isPublicFile(srcDir, target, feature)) {
        const publicPath = path.relative(path.dirname(file), path.join(srcDir, feature)).replace(/^(?!\.)/, "./");
        context.report({ node, messageId: "deep", data: { feature, source, publicPath } });
      }
    }

    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export default { rules: { "feature-boundaries": featureBoundaries } };

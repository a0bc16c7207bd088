// Features reach each other only through their public file (src/<feature>/index.ts),
// and the shared folders stay below the features: they import none of them.
import path from "node:path";

const FEATURES = new Set(["chat", "create", "game", "settings", "shell"]);
const SHARED = new Set(["api", "state", "ui", "test"]);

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
    },
  },
  create(context) {
    const srcDir = path.resolve(context.options[0].srcDir);
    const file = context.physicalFilename;
    // The folder of src/ the file lies in; a file of src/ itself belongs to none.
    const from = path.dirname(file) === srcDir ? "" : firstName(srcDir, file);

    function check(node) {
      const source = node?.value;
      if (typeof source !== "string" || !source.startsWith(".")) return;
      const target = path.resolve(path.dirname(file), source);
      const feature = firstName(srcDir, target);
      if (!FEATURES.has(feature) || feature === from) return;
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

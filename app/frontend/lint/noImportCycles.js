// No file of the page may reach itself again through its imports: a circle
// ties its files into one piece, and at start-up one of them runs first with
// the other's exports still undefined. Type-only imports count as well, since
// they tie the files together just the same.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const EXTENSIONS = ["", ".ts", ".tsx", ".js", ".jsx", "/index.ts", "/index.tsx", "/index.js"];

function isFile(candidate) {
  try {
    return fs.statSync(candidate).isFile();
  } catch {
    return false;
  }
}

// The file a relative import names, null for a package, a missing file or one outside src/.
function resolve(srcDir, from, source) {
  if (!source.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), source.split("?")[0]);
  if (path.relative(srcDir, base).startsWith("..")) return null;
  for (const ext of EXTENSIONS) {
    const candidate = base + ext;
    if (/\.[jt]sx?$/.test(candidate) && isFile(candidate)) return candidate;
  }
  return null;
}

// The imports of every file read so far, kept while the file is unchanged on disk.
const importsOnDisk = new Map();

function importsOf(srcDir, file) {
  const stat = fs.statSync(file);
  const stamp = `${stat.mtimeMs}:${stat.size}`;
  const known = importsOnDisk.get(file);
  if (known?.stamp === stamp) return known.imports;
  const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, "utf8"), true, true);
  const imports = importedFiles.map((ref) => resolve(srcDir, file, ref.fileName)).filter((f) => f !== null);
  importsOnDisk.set(file, { stamp, imports });
  return imports;
}

// The shortest way from `start` back to `goal`, both included, or null.
function pathBack(srcDir, start, goal) {
  const cameFrom = new Map([[start, null]]);
  const queue = [start];
  for (let i = 0; i < queue.length; i++) {
    const file = queue[i];
    if (file === goal) {
      const chain = [];
      for (let f = file; f !== null; f = cameFrom.get(f)) chain.unshift(f);
      return chain;
    }
    for (const next of importsOf(srcDir, file)) {
      if (cameFrom.has(next)) continue;
      cameFrom.set(next, file);
      queue.push(next);
    }
  }
  return null;
}

export const noImportCycles = {
  meta: {
    type: "problem",
    docs: { description: "no file reaches itself again through its imports" },
    schema: [{ type: "object", properties: { srcDir: { type: "string" } }, required: ["srcDir"], additionalProperties: false }],
    messages: { cycle: "Import cycle: {{chain}}." },
  },
  create(context) {
    const srcDir = path.resolve(context.options[0].srcDir);
    const file = context.physicalFilename;
    const name = (f) => path.relative(srcDir, f).split(path.sep).join("/");

    function check(node) {
      const source = node?.value;
      if (typeof source !== "string") return;
      const target = resolve(srcDir, file, source);
      if (target === null) return;
      const chain = target === file ? [file] : pathBack(srcDir, target, file);
      if (chain) context.report({ node, messageId: "cycle", data: { chain: [file, ...chain].map(name).join(" → ") } });
    }

    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
    };
  },
};

export default { rules: { "no-import-cycles": noImportCycles } };

// The page's calls of the back end, read from its sources with the
// TypeScript compiler, and their check against the command contract the
// build writes (every command of the back end and of the shell's plugins
// with its argument keys, and every event name).
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";
import { contractPath, frontendDir } from "./contractPath";
import type { Shape } from "./contractShapes";

export interface ContractArg {
  key: string;
  kind: string;
  optional: boolean;
  shape?: Shape;
  // One of the arguments marked so must be given.
  oneOf?: boolean;
}
export interface ContractCommand {
  name: string;
  mode: string; // "shell" for the shell's plugin commands
  args: ContractArg[];
  answer?: Shape;
}
export interface Contract {
  commands: ContractCommand[];
  events: string[];
  payloads?: Record<string, Shape>;
  records?: Record<string, Shape>;
}

export interface Source {
  path: string; // as the messages name it, e.g. "src/game/gameApi.ts"
  text: string;
}

export { contractPath, frontendDir };

export function loadContract(path = contractPath()): Contract {
  if (!existsSync(path)) throw new Error(`no command contract at ${path}: build the launcher first (scripts/build writes it)`);
  const contract = JSON.parse(readFileSync(path, "utf8")) as Contract;
  if (!Array.isArray(contract.commands) || !Array.isArray(contract.events))
    throw new Error(`${path} is not a command contract: it lacks "commands" or "events"`);
  return contract;
}

// The page's own sources: everything in src/ but the tests and their helpers.
export function pageSources(): Source[] {
  const src = join(frontendDir, "src");
  return (readdirSync(src, { recursive: true }) as string[])
    .filter((f) => /\.tsx?$/.test(f) && !/\.test\.tsx?$/.test(f) && !f.startsWith(`test/`))
    .sort()
    .map((f) => ({ path: relative(frontendDir, join(src, f)), text: readFileSync(join(src, f), "utf8") }));
}

// The bridge's functions that name a command or an event, by what their first argument names.
const bridgeFunctions = {
  invoke: "command",
  invokeCommand: "command",
  invokeRelay: "command",
  listen: "event",
  payloadSubscription: "event",
} as const;
type BridgeFunction = keyof typeof bridgeFunctions;

// The local names under which a file calls the bridge's functions.
function bridgeNames(file: ts.SourceFile, isBridge: boolean): Map<string, BridgeFunction> {
  const names = new Map<string, BridgeFunction>();
  if (isBridge) for (const f of Object.keys(bridgeFunctions) as BridgeFunction[]) names.set(f, f);
  for (const statement of file.statements) {
    if (!ts.isImportDeclaration(statement) || !ts.isStringLiteral(statement.moduleSpecifier)) continue;
    if (!/(^|\/)bridge$/.test(statement.moduleSpecifier.text)) continue;
    const bindings = statement.importClause?.namedBindings;
    if (!bindings || !ts.isNamedImports(bindings)) continue;
    for (const element of bindings.elements) {
      const imported = (element.propertyName ?? element.name).text;
      if (imported in bridgeFunctions) names.set(element.name.text, imported as BridgeFunction);
    }
  }
  return names;
}

// What a name argument can be: the texts it takes, a name the caller passes
// in (the bridge's own helpers, whose callers are checked), or something the
// check cannot read.
type Names = { texts: string[]; prefix?: true } | "passed-in" | "unreadable";

function constantText(file: ts.SourceFile, name: string): string | undefined {
  let found: string | undefined;
  const visit = (node: ts.Node) => {
    if (
      ts.isVariableDeclaration(node) &&
      ts.isIdentifier(node.name) &&
      node.name.text === name &&
      ts.isVariableDeclarationList(node.parent) &&
      node.parent.flags & ts.NodeFlags.Const &&
      node.initializer &&
      ts.isStringLiteralLike(node.initializer)
    )
      found = node.initializer.text;
    ts.forEachChild(node, visit);
  };
  visit(file);
  return found;
}

function isParameterOfEnclosingFunction(node: ts.Identifier): boolean {
  for (let at: ts.Node | undefined = node.parent; at; at = at.parent)
    if (ts.isFunctionLike(at) && at.parameters.some((p) => ts.isIdentifier(p.name) && p.name.text === node.text)) return true;
  return false;
}

function namesOf(file: ts.SourceFile, e: ts.Expression): Names {
  if (ts.isStringLiteralLike(e)) return { texts: [e.text] };
  if (ts.isParenthesizedExpression(e)) return namesOf(file, e.expression);
  if (ts.isConditionalExpression(e)) {
    const a = namesOf(file, e.whenTrue);
    const b = namesOf(file, e.whenFalse);
    if (typeof a === "object" && typeof b === "object") return { texts: [...a.texts, ...b.texts] };
    return "unreadable";
  }
  // `plugin:window|${action}`: one of the shell's commands of that plugin.
  if (ts.isTemplateExpression(e) && e.head.text.startsWith("plugin:")) return { texts: [e.head.text], prefix: true };
  if (ts.isIdentifier(e)) {
    if (isParameterOfEnclosingFunction(e)) return "passed-in";
    const text = constantText(file, e.text);
    if (text !== undefined) return { texts: [text] };
  }
  return "unreadable";
}

export interface Fault {
  path: string;
  line: number;
  text: string;
}
const where = (file: ts.SourceFile, path: string, node: ts.Node) => ({
  path,
  line: file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1,
});
export const faultLine = (f: Fault) => `${f.path}:${f.line}: ${f.text}`;

// The keys of an arguments object, each with its node; a spread or a
// computed key makes the object unreadable.
function keysOf(args: ts.ObjectLiteralExpression): { key: string; node: ts.Node }[] | undefined {
  const keys: { key: string; node: ts.Node }[] = [];
  for (const p of args.properties) {
    if (ts.isShorthandPropertyAssignment(p)) keys.push({ key: p.name.text, node: p });
    else if (ts.isPropertyAssignment(p) && (ts.isIdentifier(p.name) || ts.isStringLiteral(p.name)))
      keys.push({ key: p.name.text, node: p });
    else return undefined;
  }
  return keys;
}

function checkCommand(
  file: ts.SourceFile,
  path: string,
  call: ts.CallExpression,
  name: string,
  commands: Map<string, ContractCommand>,
  faults: Fault[],
) {
  const command = commands.get(name);
  if (!command) {
    const text = name.startsWith("plugin:") ? `${name} is not a command of the shell` : `${name} is not a command of the back end`;
    faults.push({ ...where(file, path, call.arguments[0]), text });
    return;
  }
  const takes = command.args.map((a) => a.key);
  const takesText = takes.length ? `it takes: ${takes.join(", ")}` : "it takes no keys";
  const args = call.arguments[1];
  const keys = !args ? [] : ts.isObjectLiteralExpression(args) ? keysOf(args) : undefined;
  if (!keys) {
    faults.push({ ...where(file, path, args!), text: `${name}'s arguments are not an object of plain keys (${takesText})` });
    return;
  }
  for (const { key, node } of keys)
    if (!takes.includes(key)) faults.push({ ...where(file, path, node), text: `${name} takes no key ${key} (${takesText})` });
  const given = new Set(keys.map((k) => k.key));
  for (const a of command.args)
    if (!a.optional && !given.has(a.key)) faults.push({ ...where(file, path, call), text: `${name} needs key ${a.key} (${takesText})` });
  const oneOf = command.args.filter((a) => a.oneOf).map((a) => a.key);
  if (oneOf.length && !oneOf.some((k) => given.has(k)))
    faults.push({ ...where(file, path, call), text: `${name} needs one of the keys ${oneOf.join(", ")} (${takesText})` });
}

// Every fault of the sources' calls of the bridge against the contract.
export function contractFaults(sources: Source[], contract: Contract): Fault[] {
  const commands = new Map(contract.commands.map((c) => [c.name, c]));
  const events = new Set(contract.events);
  const faults: Fault[] = [];
  for (const { path, text } of sources) {
    const file = ts.createSourceFile(path, text, ts.ScriptTarget.ES2022, true);
    const isBridge = /(^|\/)src\/api\/bridge\.ts$/.test(path);
    const names = bridgeNames(file, isBridge);
    if (names.size === 0) continue;
    const visit = (node: ts.Node) => {
      if (ts.isCallExpression(node) && ts.isIdentifier(node.expression) && names.has(node.expression.text)) {
        const what = bridgeFunctions[names.get(node.expression.text)!];
        const first = node.arguments[0];
        const named = first ? namesOf(file, first) : "unreadable";
        if (named === "unreadable" || (named === "passed-in" && !isBridge))
          faults.push({ ...where(file, path, first ?? node), text: `the ${what} name is not a text the check can read` });
        else if (named !== "passed-in")
          for (const name of named.texts) {
            if (what === "command" && named.prefix) {
              if (![...commands.keys()].some((c) => c.startsWith(name)))
                faults.push({ ...where(file, path, first), text: `no command of the shell starts with ${name}` });
            } else if (what === "command") checkCommand(file, path, node, name, commands, faults);
            else if (!events.has(name))
              faults.push({ ...where(file, path, first), text: `${name} is not an event of the back end or the shell` });
          }
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return faults;
}

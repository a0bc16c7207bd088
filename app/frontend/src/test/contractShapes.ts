// The answers and payloads the page's tests script, checked against the
// shapes of the command contract the build writes: a field the back end does
// not send is a fault of the test's fake, found where the fake answers.
// Fields a fake leaves out are not faults (a test gives what the page
// reads), nor are stand-ins of another kind where a test only follows the
// call; shapeFaults itself also names values of another kind.
import { existsSync, readFileSync } from "node:fs";
import { contractPath } from "./contractPath";

export interface Shape {
  type: string;
  of?: Shape | Shape[];
  items?: Shape[];
  words?: string[];
  open?: boolean;
  value?: string;
  name?: string;
  fields?: { key: string; shape: Shape; written: string; nonNull?: boolean }[];
  rest?: Shape;
}

export interface ShapeContract {
  commands: { name: string; answer?: Shape }[];
  payloads?: Record<string, Shape>;
  records: Record<string, Shape>;
}

const noSuchField = ": the back end sends no such field";
const kindOf = (v: unknown) => (v === null ? "null" : Array.isArray(v) ? "array" : typeof v);

// Where `value` departs from `shape`: "where: what" for each place.
export function shapeFaults(value: unknown, shape: Shape, records: Record<string, Shape>, where: string): string[] {
  const kind = kindOf(value);
  const expected = (what: string) => [`${where}: ${what} expected, the fake gives ${kind === "string" ? JSON.stringify(value) : kind}`];
  switch (shape.type) {
    case "json":
      return [];
    case "string":
      return kind === "string" ? [] : expected("a text");
    case "boolean":
      return kind === "boolean" ? [] : expected("true or false");
    case "number":
    case "integer":
      return kind === "number" ? [] : expected("a number");
    case "null":
      return value === null || value === undefined ? [] : expected("null");
    case "literal":
      return value === shape.value ? [] : expected(JSON.stringify(shape.value));
    case "words":
      return kind === "string" && (shape.open || shape.words!.includes(value as string))
        ? []
        : expected(`one of ${shape.words!.join(", ")}`);
    case "nullable":
      return value === null ? [] : shapeFaults(value, shape.of as Shape, records, where);
    case "ref":
      return shapeFaults(value, records[shape.name!], records, where);
    case "array":
      if (kind !== "array") return expected("a list");
      return (value as unknown[]).flatMap((v, k) => shapeFaults(v, shape.of as Shape, records, `${where}[${k}]`));
    case "tuple":
      if (kind !== "array") return expected("a list");
      return shape.items!.flatMap((s, k) => shapeFaults((value as unknown[])[k], s, records, `${where}[${k}]`));
    case "map":
      if (kind !== "object") return expected("an object");
      return Object.entries(value as object).flatMap(([k, v]) => shapeFaults(v, shape.of as Shape, records, `${where}.${k}`));
    case "object": {
      if (kind !== "object") return expected("an object");
      const faults: string[] = [];
      for (const [k, v] of Object.entries(value as object)) {
        const field = shape.fields!.find((f) => f.key === k && f.written !== "never");
        if (field) {
          if (v === undefined) continue;
          const s = field.nonNull && field.shape.type === "nullable" ? (field.shape.of as Shape) : field.shape;
          faults.push(...shapeFaults(v, s, records, `${where}.${k}`));
        } else if (!shape.rest) faults.push(`${where}.${k}${noSuchField}`);
      }
      return faults;
    }
    case "union": {
      // The alternative the value comes closest to.
      const each = (shape.of as Shape[]).map((s) => shapeFaults(value, s, records, where));
      if (each.some((f) => f.length === 0)) return [];
      return each.reduce((a, b) => (b.length < a.length ? b : a));
    }
    default:
      return [`${where}: the contract holds a shape the check does not know (${shape.type})`];
  }
}

let loaded: ShapeContract | null | undefined;

// The build's contract, or none when no build wrote it (the check then rests).
export function shapeContract(): ShapeContract | null {
  if (loaded === undefined) {
    const path = contractPath();
    loaded = existsSync(path) ? (JSON.parse(readFileSync(path, "utf8")) as ShapeContract) : null;
  }
  return loaded;
}

const found: string[] = [];

const unknownFields = (faults: string[]) => faults.filter((f) => f.endsWith(noSuchField));

// Notes the fields of a scripted answer of `cmd` that the back end does not send.
export function checkAnswer(cmd: string, answer: unknown, contract = shapeContract()): void {
  const command = contract?.commands.find((c) => c.name === cmd);
  if (!contract || !command?.answer) return;
  found.push(...unknownFields(shapeFaults(answer, command.answer, contract.records, `${cmd}'s answer`)));
}

// Notes the fields of a scripted payload of `event` that the back end does not send.
export function checkPayload(event: string, payload: unknown, contract = shapeContract()): void {
  const shape = contract?.payloads?.[event];
  if (!contract || !shape) return;
  found.push(...unknownFields(shapeFaults(payload, shape, contract.records, `${event}'s payload`)));
}

// The faults noted since the last call.
export function takeShapeFaults(): string[] {
  return found.splice(0);
}

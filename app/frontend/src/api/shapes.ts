// Whether a value that came from outside the page has the shape the page
// reads it as: the back end's event payloads (the contract's shapes) and the
// chat service's replies (the page's own). The first place that departs is
// named, for the log; a value that reads is handed on unchanged.
import type { PayloadShape } from "./generated/contract";

const kindOf = (v: unknown) => (v === null ? "null" : Array.isArray(v) ? "list" : typeof v);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// Where `value` first departs from `shape`, as "where: what", or null.
export function shapeFault(value: unknown, shape: PayloadShape, records: Record<string, PayloadShape>, where = "payload"): string | null {
  const expected = (what: string) => `${where}: ${what} expected, got ${kindOf(value)}`;
  switch (shape.type) {
    case "json":
      return value === undefined ? expected("a value") : null;
    case "string":
      return typeof value === "string" ? null : expected("a text");
    case "boolean":
      return typeof value === "boolean" ? null : expected("true or false");
    case "number":
      return typeof value === "number" && Number.isFinite(value) ? null : expected("a number");
    case "integer":
      return typeof value === "number" && Number.isInteger(value) ? null : expected("a whole number");
    case "null":
      return value === null ? null : expected("null");
    case "literal":
      return value === shape.value ? null : expected(JSON.stringify(shape.value));
    case "words":
      // A word the page does not know yet is read as a text: each reader
      // gives unknown words its own fallback (an unknown sign-out reason
      // reads as "expired").
      return typeof value === "string" ? null : expected(`one of ${shape.words.join(", ")}`);
    case "nullable":
      return value === null ? null : shapeFault(value, shape.of, records, where);
    case "ref": {
      const named = records[shape.name];
      return named ? shapeFault(value, named, records, where) : `${where}: no shape named ${shape.name}`;
    }
    case "array": {
      if (!Array.isArray(value)) return expected("a list");
      for (let k = 0; k < value.length; k++) {
        const fault = shapeFault(value[k], shape.of, records, `${where}[${k}]`);
        if (fault) return fault;
      }
      return null;
    }
    case "tuple": {
      if (!Array.isArray(value) || value.length !== shape.items.length) return expected(`a list of ${shape.items.length}`);
      for (let k = 0; k < shape.items.length; k++) {
        const fault = shapeFault(value[k], shape.items[k], records, `${where}[${k}]`);
        if (fault) return fault;
      }
      return null;
    }
    case "map": {
      if (!isObject(value)) return expected("an object");
      for (const [k, v] of Object.entries(value)) {
        const fault = shapeFault(v, shape.of, records, `${where}.${k}`);
        if (fault) return fault;
      }
      return null;
    }
    case "object": {
      if (!isObject(value)) return expected("an object");
      for (const f of shape.fields) {
        const v = value[f.key];
        if (v === undefined) {
          if (f.optional) continue;
          return `${where}.${f.key}: missing`;
        }
        const fault = shapeFault(v, f.shape, records, `${where}.${f.key}`);
        if (fault) return fault;
      }
      return null;
    }
    case "union": {
      // The fault named is that of the form the value's tag picks.
      let picked: string | null = null;
      for (const s of shape.of) {
        const fault = shapeFault(value, s, records, where);
        if (!fault) return null;
        if (isObject(value) && tagMatches(s, value)) picked = fault;
      }
      return picked ?? expected("one of its forms");
    }
  }
}

// The literal field that names an object's form (`kind`, `status`, `state`).
function tagOf(shape: PayloadShape): { key: string; value: unknown } | null {
  if (shape.type !== "object") return null;
  const tag = shape.fields.find((f) => f.shape.type === "literal");
  return tag && tag.shape.type === "literal" ? { key: tag.key, value: tag.shape.value } : null;
}

const tagMatches = (shape: PayloadShape, value: Record<string, unknown>) => {
  const tag = tagOf(shape);
  return tag !== null && value[tag.key] === tag.value;
};

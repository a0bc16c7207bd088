// Sequence numbers are decimal integers in text that may exceed a double's
// range; they compare as integers of any size.
const integer = /^[+-]?\d+$/;

export function compareSeq(a: string, b: string): -1 | 0 | 1 {
  if (integer.test(a) && integer.test(b)) {
    const x = BigInt(a);
    const y = BigInt(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return Math.sign(a.localeCompare(b)) as -1 | 0 | 1;
}

// Upper case without I and O, lower case without l, digits 2 to 9: 57 characters.
export const passwordAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
export const passwordLength = 20;

// Bytes of 228 (4 × 57) or more are dropped, so every character is equally likely.
const limit = Math.floor(256 / passwordAlphabet.length) * passwordAlphabet.length;

export type ByteSource = (count: number) => Uint8Array;

const cryptoBytes: ByteSource = (count) => crypto.getRandomValues(new Uint8Array(count));

export function generatePassword(bytes: ByteSource = cryptoBytes): string {
  let out = "";
  while (out.length < passwordLength) {
    for (const b of bytes(passwordLength)) {
      if (b >= limit) continue;
      out += passwordAlphabet[b % passwordAlphabet.length];
      if (out.length === passwordLength) break;
    }
  }
  return out;
}

// The launch preview hides values that look like secrets.
const secretWords = /token|secret|password/i;
const bullets = "••••";

// "name=value" with a secret-looking name shows "name=••••"; an argument that
// begins with "=" has no name and stays as it is.
export function maskArg(arg: string): string {
  const at = arg.indexOf("=");
  if (at < 1) return arg;
  const name = arg.slice(0, at);
  return secretWords.test(name) ? `${name}=${bullets}` : arg;
}

export function maskEnv(name: string, value: string): string {
  return `${name}=${secretWords.test(name) ? bullets : value}`;
}

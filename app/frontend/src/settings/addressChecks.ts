// A registry override: empty, or http(s) followed by something without blanks.
export const isRegistryOverride = (text: string): boolean => {
  const t = text.trim();
  return t === "" || /^https?:\/\/\S+$/i.test(t);
};

// An Accelerator elsewhere: empty, or host:port with a port of one to five digits.
export const isAcceleratorAddress = (text: string): boolean => {
  const t = text.trim();
  return t === "" || /^[^\s/:]+:\d{1,5}$/.test(t);
};

// Two URLs name the same repository when they agree after trimming, dropping
// trailing slashes and lower-casing.
export const repositoryIdentity = (url: string): string => url.trim().replace(/\/+$/, "").toLowerCase();

export const sameRepository = (a: string, b: string): boolean => repositoryIdentity(a) === repositoryIdentity(b);

// An http(s) address with something after the scheme and no white space.
export const isListingUrl = (url: string): boolean => /^https?:\/\/\S+$/i.test(url.trim());

// Addresses the page is built with: reserved example names until a release
// sets real ones. The production API equals the back end's built-in address.
const gameWebSite = "https://www.tolmek.example";

export const buildSettings = {
  // The game's web site; invite links and the call page begin with it.
  gameWebSite,
  invitePage: `${gameWebSite}/invite`,
  inviteLink: (code: string) => `${gameWebSite}/invite/${encodeURIComponent(code)}`,
  callPage: (callId: string) => `${gameWebSite}/call/${encodeURIComponent(callId)}`,
  // The service API: production, and a back end on the developer's own machine.
  productionApiBaseUrl: "https://api.tolmek.example",
  localApiBaseUrl: "http://localhost:8080",
} as const;

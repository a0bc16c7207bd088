// Where the Create view should go next. Other views and the package-manager
// link watcher leave one request here and switch the window to Create; the
// view takes it when it mounts and whenever a new one arrives while shown.

export type CreateTabId = "projects" | "templates" | "packages" | "repositories" | "unity";

// Made inside the page only (creator shortcuts elsewhere in the window).
export interface RouteLink {
  kind: "route";
  tab: CreateTabId;
  newProject?: boolean;
  addExporter?: boolean;
}

// From a package-manager deep link, as the back end checked it.
export interface AddRepoLink {
  kind: "addRepo";
  url: string;
  headerNames: string[];
}

export interface InstallLink {
  kind: "install";
  name: string;
  version: string | null;
  repo: string | null;
}

// A deep link the back end could not use; `reason` is shown to the user.
export interface InvalidLink {
  kind: "invalid";
  reason: string;
}

export type KpmLink = RouteLink | AddRepoLink | InstallLink | InvalidLink;

type Subscriber = () => void;

let waiting: KpmLink | null = null;
const subscribers = new Set<Subscriber>();

// A link already waiting is replaced: only the latest request counts.
export function setPendingKpmLink(link: KpmLink): void {
  waiting = link;
  for (const notify of [...subscribers]) notify();
}

// Read and emptied in one step, so a link is handled once.
export function takePendingKpmLink(): KpmLink | null {
  const link = waiting;
  waiting = null;
  return link;
}

export function subscribePendingKpmLink(subscriber: Subscriber): () => void {
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

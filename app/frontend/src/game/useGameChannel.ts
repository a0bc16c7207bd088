// The game page's channel: the shown name (the configured one until the
// saved one answers) and the list the account may use. Answers that arrive
// after the game changed are dropped.
import { useQuery } from "../api/query";
import type { AppConfig, ClientBranch } from "../api/types";
import { gameQueries } from "./gameQueries";

export function useGameChannel(gameId: string, config: AppConfig | null, signedIn: boolean, installedOnly: boolean) {
  const saved = useQuery(gameQueries.selectedBranch(gameId));
  const listed = signedIn && !installedOnly;
  const list = useQuery(gameQueries.branches(gameId), { enabled: listed });
  const branch = typeof saved.data === "string" && saved.data !== "" ? saved.data : config?.content?.branch || "main";
  // A failed list offers no other channel.
  const branches: ClientBranch[] = listed && !list.error ? (list.data ?? []) : [];
  return { branch, setBranch: saved.setData, branches };
}

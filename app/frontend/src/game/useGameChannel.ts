// The game page's channel: the shown name (the configured one until the
// saved one answers) and the list the account may use. Answers that arrive
// after the game changed are dropped.
import { useEffect, useState } from "react";
import { launcherApi } from "../api/launcherApi";
import type { AppConfig, ClientBranch } from "../api/types";

export function useGameChannel(gameId: string, config: AppConfig | null, signedIn: boolean, installedOnly: boolean) {
  const [branch, setBranch] = useState(config?.content?.branch || "main");
  const [branches, setBranches] = useState<ClientBranch[]>([]);

  useEffect(() => {
    let gone = false;
    launcherApi.getSelectedBranch(gameId).then(
      (saved) => !gone && typeof saved === "string" && saved !== "" && setBranch(saved),
      () => {},
    );
    if (signedIn && !installedOnly)
      launcherApi.listBranches(gameId).then(
        (list) => !gone && setBranches(list),
        () => !gone && setBranches([]),
      );
    else setBranches([]);
    return () => void (gone = true);
  }, [gameId, signedIn, installedOnly]);

  return { branch, setBranch, branches };
}

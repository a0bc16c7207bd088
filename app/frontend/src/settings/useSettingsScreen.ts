// Everything the settings view keeps while it is shown: what it loads on
// mount, the subscriptions, and the one way a settings change replaces the
// shown record.
import { useEffect, useState } from "react";
import { subscribeWhileMounted } from "../api/bridge";
import { gameQueries } from "../game";
import { onPeersChanged, onRelocateProgress } from "./settingsApi";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import { unitSystemStore } from "../api/units";
import { failureText } from "../api/failureText";
import { reduceRelocation, type RelocationState } from "./relocation";
import type { SettingsView } from "../api/types";
import { sharedQueries, useSettingsRecord } from "../state/sharedQueries";
import { settingsQueries } from "./settingsQueries";
import { useSteamStatus } from "./steamStatusStore";

export type SectionId = "general" | "library" | "creator" | "connected" | "about" | "developer";

export const sections: { id: SectionId; label: string }[] = [
  { id: "general", label: "General" },
  { id: "library", label: "Library" },
  { id: "creator", label: "Creator" },
  { id: "connected", label: "Connected apps" },
  { id: "about", label: "About" },
  { id: "developer", label: "Developer" },
];

export function useSettingsScreen() {
  const settingsQuery = useSettingsRecord();
  // A settings command whose answer is the whole new record; its failure
  // goes to the alert at the top.
  const changeMutation = useMutation((run: () => Promise<SettingsView>) => run(), {
    onSuccess: (s) => settingsQuery.setData(s),
  });
  // A record that loads supersedes an older change's failure.
  const { reset: forgetChangeFailure } = changeMutation;
  const loadedAt = settingsQuery.updatedAt;
  useEffect(() => forgetChangeFailure(), [loadedAt, forgetChangeFailure]);
  const config = useQuery(sharedQueries.config);
  const autostart = useQuery(settingsQueries.autostart);
  const customGames = useQuery(gameQueries.customGames);
  const peerAccess = useQuery(settingsQueries.peerAccess);
  const sessionChannel = useQuery(settingsQueries.sessionChannel);
  const [relocation, setRelocation] = useState<RelocationState | null>(null);
  const [section, setSection] = useState<SectionId>("general");
  const steam = useSteamStatus();

  const reloadPeerAccess = peerAccess.refresh;
  useEffect(() => subscribeWhileMounted(() => onPeersChanged(() => void reloadPeerAccess())), [reloadPeerAccess]);

  const reloadSettings = settingsQuery.refresh;
  useEffect(
    () =>
      subscribeWhileMounted(() =>
        onRelocateProgress((payload) => {
          const e = payload;
          setRelocation((s) => reduceRelocation(s, e, unitSystemStore.get()));
          if (e.stage === "done") void reloadSettings();
        }),
      ),
    [reloadSettings],
  );

  const settings = settingsQuery.data ?? null;
  // Developer mode going off takes its tab away.
  const devMode = settings?.dev_mode === true;
  useEffect(() => {
    if (!devMode) setSection((s) => (s === "developer" ? "general" : s));
  }, [devMode]);
  const shownSection: SectionId = section === "developer" && !devMode ? "general" : section;

  return {
    settings,
    setSettings: settingsQuery.setData,
    settingsError: failureText(changeMutation.error ?? settingsQuery.error),
    change: changeMutation.run,
    config: config.data ?? null,
    autostart: autostart.data ?? null,
    setAutostart: autostart.setData,
    autostartError: failureText(autostart.error),
    customGames: customGames.data ?? [],
    customGamesError: failureText(customGames.error),
    peerAccess: peerAccess.data ?? null,
    setPeerAccess: peerAccess.setData,
    peerAccessError: failureText(peerAccess.error),
    sessionChannel: sessionChannel.data ?? null,
    setSessionChannel: sessionChannel.setData,
    reloadSessionChannel: sessionChannel.refresh,
    relocation,
    setRelocation,
    section: shownSection,
    setSection,
    devMode,
    steam,
  };
}

export type SettingsScreenModel = ReturnType<typeof useSettingsScreen>;

// Everything the settings view keeps while it is shown: what it loads on
// mount, the subscriptions, and the one way a settings change replaces the
// shown record.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, subscribeWhileMounted } from "../api/bridge";
import { launcherApi, onPeersChanged, onRelocateProgress } from "../api/launcherApi";
import type { AppConfig, CustomGame } from "../api/types";
import { unitSystemStore } from "../api/units";
import { errorText } from "../state/launcherCore";
import { reduceRelocation, type RelocateEvent, type RelocationState } from "./relocation";
import type { PeerAccessView, SessionChannelStatus, SettingsRecord } from "./settingsTypes";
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
  const [settings, setSettings] = useState<SettingsRecord | null>(null);
  const [settingsError, setSettingsError] = useState<string | null>(null);
  const [config, setConfig] = useState<AppConfig | null>(null);
  const [autostart, setAutostart] = useState<boolean | null>(null);
  const [autostartError, setAutostartError] = useState<string | null>(null);
  const [customGames, setCustomGames] = useState<CustomGame[]>([]);
  const [customGamesError, setCustomGamesError] = useState<string | null>(null);
  const [peerAccess, setPeerAccess] = useState<PeerAccessView | null>(null);
  const [peerAccessError, setPeerAccessError] = useState<string | null>(null);
  const [sessionChannel, setSessionChannel] = useState<SessionChannelStatus | null>(null);
  const [relocation, setRelocation] = useState<RelocationState | null>(null);
  const [section, setSection] = useState<SectionId>("general");
  // Answers that arrive after the view went are dropped.
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => void (alive.current = false);
  }, []);
  const steam = useSteamStatus();

  const loadSettings = useCallback(async () => {
    try {
      const s = (await launcherApi.getSettings()) as unknown as SettingsRecord;
      if (!alive.current) return;
      setSettings(s);
      setSettingsError(null);
    } catch (e) {
      if (alive.current) setSettingsError(errorText(e));
    }
  }, []);

  // A settings command whose answer is the whole new record; its failure
  // goes to the alert at the top.
  const change = useCallback(async (run: () => Promise<unknown>) => {
    try {
      const s = (await run()) as SettingsRecord;
      if (alive.current) setSettings(s);
    } catch (e) {
      if (alive.current) setSettingsError(errorText(e));
    }
  }, []);

  const loadCustomGames = useCallback(async () => {
    try {
      const games = await launcherApi.listCustomGames();
      if (!alive.current) return;
      setCustomGames(games);
      setCustomGamesError(null);
    } catch (e) {
      if (alive.current) setCustomGamesError(errorText(e));
    }
  }, []);

  const loadPeerAccess = useCallback(async () => {
    try {
      const view = (await launcherApi.listPeerAccess()) as unknown as PeerAccessView;
      if (!alive.current) return;
      setPeerAccess(view);
      setPeerAccessError(null);
    } catch (e) {
      if (alive.current) setPeerAccessError(errorText(e));
    }
  }, []);

  const loadSessionChannel = useCallback(async () => {
    try {
      const status = (await launcherApi.getSessionChannel()) as unknown as SessionChannelStatus;
      if (alive.current) setSessionChannel(status);
    } catch (e) {
      console.warn("get_session_channel failed", e);
    }
  }, []);

  useEffect(() => {
    void loadSettings();
    launcherApi.getConfig().then(
      (c) => alive.current && setConfig(c),
      () => {},
    );
    invoke<boolean>("plugin:autostart|is_enabled").then(
      (on) => alive.current && setAutostart(on === true),
      (e) => alive.current && setAutostartError(errorText(e)),
    );
    void loadSessionChannel();
    void loadCustomGames();
    void loadPeerAccess();
  }, [loadSettings, loadSessionChannel, loadCustomGames, loadPeerAccess]);

  useEffect(() => subscribeWhileMounted(() => onPeersChanged(() => void loadPeerAccess())), [loadPeerAccess]);

  useEffect(
    () =>
      subscribeWhileMounted(() =>
        onRelocateProgress((payload) => {
          const e = payload as unknown as RelocateEvent;
          setRelocation((s) => reduceRelocation(s, e, unitSystemStore.get()));
          if (e.stage === "done") void loadSettings();
        }),
      ),
    [loadSettings],
  );

  // Developer mode going off takes its tab away.
  const devMode = settings?.dev_mode === true;
  useEffect(() => {
    if (!devMode) setSection((s) => (s === "developer" ? "general" : s));
  }, [devMode]);
  const shownSection: SectionId = section === "developer" && !devMode ? "general" : section;

  return {
    settings,
    setSettings,
    settingsError,
    config,
    autostart,
    setAutostart,
    autostartError,
    setAutostartError,
    customGames,
    customGamesError,
    setCustomGamesError,
    loadCustomGames,
    peerAccess,
    setPeerAccess,
    peerAccessError,
    setPeerAccessError,
    sessionChannel,
    setSessionChannel,
    loadSessionChannel,
    relocation,
    setRelocation,
    section: shownSection,
    setSection,
    devMode,
    steam,
    loadSettings,
    change,
    alive,
  };
}

export type SettingsScreenModel = ReturnType<typeof useSettingsScreen>;

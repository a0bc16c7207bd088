// The settings view: one tab per section, every change sent at once.
import { useEffect, useRef, useState } from "react";
import { useLauncher } from "../state/LauncherProvider";
import { Alert, AlertTitle } from "../ui/alert";
import { PageHeader } from "../ui/pageHeader";
import { Tab, TabBar } from "../ui/tabs";
import { AboutSection } from "./AboutSection";
import { AcceleratorSettings } from "./AcceleratorSettings";
import { ApiKeysSettings } from "./ApiKeysSettings";
import { ConnectedAppsSection } from "./ConnectedAppsSection";
import { CreatorSettings } from "./CreatorSettings";
import { DeveloperSection } from "./DeveloperSection";
import { GeneralSection } from "./GeneralSection";
import { LibrarySection } from "./LibrarySection";
import { LicensesDialog } from "./LicensesDialog";
import { RelocateProgressPanel } from "./RelocateProgressPanel";
import { sections, useSettingsScreen } from "./useSettingsScreen";

export function SettingsScreen() {
  const m = useSettingsScreen();
  const { profile, session } = useLauncher((l) => ({ profile: l.profile, session: l.session }));
  const [licensesOpen, setLicensesOpen] = useState(false);
  const scroller = useRef<HTMLDivElement>(null);
  // Each tab opens at its top, not at the last tab's scroll position.
  useEffect(() => {
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [m.section]);
  const tabs = sections.filter((s) => s.id !== "developer" || m.devMode);
  const relocating = m.relocation;
  const relocatingName = relocating
    ? (m.settings?.installed_apps.find((a) => a.app_id === relocating.appId)?.display_name ?? relocating.appId)
    : "";

  return (
    <div className="flex h-full min-h-0 flex-col">
      <PageHeader
        title="Settings"
        tabs={
          <nav aria-label="Settings sections" className="mt-4">
            <TabBar>
              {tabs.map((t) => (
                <Tab
                  key={t.id}
                  active={m.section === t.id}
                  aria-current={m.section === t.id ? "page" : undefined}
                  onClick={() => m.setSection(t.id)}
                >
                  {t.label}
                </Tab>
              ))}
            </TabBar>
          </nav>
        }
      />
      <div ref={scroller} className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto flex max-w-[860px] flex-col gap-[18px] px-8 pb-10 pt-6" data-section={m.section}>
          {m.settingsError && (
            <Alert variant="attention">
              <AlertTitle>Could not load settings</AlertTitle>
              <p className="font-mono text-[12px]">{m.settingsError}</p>
            </Alert>
          )}
          {m.section === "general" && <GeneralSection m={m} />}
          {m.section === "library" && <LibrarySection m={m} />}
          {m.section === "creator" && (
            <>
              <CreatorSettings />
              <AcceleratorSettings />
              <ApiKeysSettings profile={profile} signedIn={session.authenticated} />
            </>
          )}
          {m.section === "connected" && <ConnectedAppsSection m={m} />}
          {m.section === "about" && <AboutSection m={m} onViewLicenses={() => setLicensesOpen(true)} />}
          {m.section === "developer" && <DeveloperSection m={m} />}
        </div>
      </div>
      {relocating && <RelocateProgressPanel state={relocating} appName={relocatingName} onDismiss={() => m.setRelocation(null)} />}
      <LicensesDialog open={licensesOpen} onClose={() => setLicensesOpen(false)} />
    </div>
  );
}

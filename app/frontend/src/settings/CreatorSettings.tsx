import { FolderOpen } from "lucide-react";
import { invokeCommand } from "../api/bridge";
import { pickPath } from "../api/dialogs";
import { kpmApi, KpmErrorBox } from "../create";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { SettingsBlock, SettingsRow, SettingsSection } from "../ui/settings";
import { Switch } from "../ui/switch";
import { Tag } from "../ui/tag";
import { MonoValue } from "../ui/values";
import { useKpmPrefs } from "./useKpmPrefs";

export interface ApprovedSource {
  key: string;
  kind: "Repository" | "Publisher";
  who: string;
}

export const approvedSources = (repositories: string[], publishers: string[]): ApprovedSource[] => [
  ...repositories.map((who) => ({ key: `repo:${who}`, kind: "Repository" as const, who })),
  ...publishers.map((who) => ({ key: `publisher:${who}`, kind: "Publisher" as const, who })),
];

// The projects, approved-sources and package-manager-home cards.
export function CreatorSettings() {
  const { prefs, error, busy, run } = useKpmPrefs();
  const sources = prefs ? approvedSources(prefs.approvedRepositories, prefs.approvedPublishers) : [];
  const browse = async () => {
    const folder = await pickPath({
      directory: true,
      title: "Choose where new projects go",
      ...(prefs?.projectsDir ? { defaultPath: prefs.projectsDir } : {}),
    }).catch(() => null);
    if (folder) await run(() => kpmApi.setPrefs({ projectsDir: folder }));
  };
  return (
    <div className="flex flex-col gap-4">
      <KpmErrorBox error={error} />
      <SettingsSection title="Projects">
        <SettingsRow
          label="Default projects folder"
          description={
            <>
              <MonoValue value={prefs?.projectsDir} fallback="..." />
              <span className="block">New projects are created here unless you pick another folder.</span>
            </>
          }
          control={
            <Button variant="secondary" size="sm" disabled={busy || !prefs} onClick={() => void browse()}>
              <FolderOpen aria-hidden="true" />
              Browse
            </Button>
          }
        />
        <SettingsRow
          label="Offer prerelease versions"
          htmlFor="creator-prerelease"
          description="When adding and upgrading packages, include versions such as 2.1.0-rc.1."
          control={
            <Switch
              id="creator-prerelease"
              checked={prefs?.prerelease ?? false}
              disabled={busy || !prefs}
              onCheckedChange={(on) => void run(() => kpmApi.setPrefs({ prerelease: on }))}
            />
          }
        />
        {prefs?.setupComplete && (
          <SettingsRow
            label="Guided setup"
            description="The guided setup (Unity Hub, editor, first project) shows again on the Create page."
            control={
              <Button
                variant="secondary"
                size="sm"
                disabled={busy}
                onClick={() => void run(() => kpmApi.setPrefs({ setupComplete: false }))}
              >
                Run setup again
              </Button>
            }
          />
        )}
      </SettingsSection>
      <SettingsSection
        title="Approved sources"
        description="Community publishers and third-party repositories you allowed. Their packages install without asking. The kpm command line tool reads the same list."
      >
        {sources.length === 0 ? (
          <SettingsBlock>
            <EmptyState mark="white" title="Nothing approved yet." />
          </SettingsBlock>
        ) : (
          sources.map((s) => (
            <div
              key={s.key}
              data-testid="approved-source"
              className="flex items-center gap-3 border-b border-line-hairline px-5 py-3 last:border-b-0"
            >
              <Tag variant="neutral" className="w-[92px] justify-center">
                {s.kind}
              </Tag>
              <MonoValue value={s.who} className="min-w-0 flex-1" />
              <Button variant="danger" size="xs" disabled={busy} onClick={() => void run(() => kpmApi.revokeApproval(s.key))}>
                Withdraw
              </Button>
            </div>
          ))
        )}
      </SettingsSection>
      <SettingsSection
        title="KPM home"
        description={`Repositories, approvals, listing caches and your template definitions, shared with kpm.${prefs?.cliKeyStored ? " An API key for kpm is stored on this computer." : ""}`}
      >
        <SettingsRow
          label={<MonoValue value={prefs?.kpmHome} fallback="..." />}
          control={
            <Button
              variant="secondary"
              size="sm"
              disabled={!prefs}
              onClick={() => prefs && void invokeCommand("plugin:opener|open_path", { path: prefs.kpmHome }).catch(() => {})}
            >
              <FolderOpen aria-hidden="true" />
              Open
            </Button>
          }
        />
      </SettingsSection>
    </div>
  );
}

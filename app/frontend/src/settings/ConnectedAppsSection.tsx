import { Plug, ShieldAlert } from "lucide-react";
import { useState, type ReactNode } from "react";
import { settingsApi } from "./settingsApi";
import { useMutation } from "../api/mutation";
import { Alert, AlertTitle, AlertDescription } from "../ui/alert";
import { StatusDot } from "../ui/avatar";
import { Button } from "../ui/button";
import { EmptyState } from "../ui/emptyState";
import { SettingsRow, SettingsSection } from "../ui/settings";
import { Tag } from "../ui/tag";
import { DetailList, DetailRow, InlineError } from "../ui/values";
import { formatUnixDate, grantKey, lastSegment, programLabel, projectExpiry, projectKey, standingGrantsOf } from "./peerAccess";
import type { AccessGrant, PeerAccessView } from "./settingsTypes";
import { failureText } from "../api/failureText";
import { shownIdentity } from "../ui/shownName";
import type { SettingsScreenModel } from "./useSettingsScreen";

function ConnectionTag({ connected }: { connected: boolean }) {
  return connected ? (
    <Tag variant="info">
      <StatusDot tone="info" className="size-1.5" />
      Connected
    </Tag>
  ) : (
    <Tag variant="neutral">
      <StatusDot tone="offline" className="size-1.5" />
      Not connected
    </Tag>
  );
}

const dot = <span aria-hidden="true"> · </span>;

export function ConnectedAppsSection({ m }: { m: SettingsScreenModel }) {
  const [expanded, setExpanded] = useState<Set<string>>(new Set());
  const view = m.peerAccess;
  const channel = m.sessionChannel;
  const granted = view?.granted ?? [];
  const projects = view?.allowedProjects ?? [];
  const transient = granted.filter((g) => !g.standing);

  const toggle = (key: string) =>
    setExpanded((s) => {
      const next = new Set(s);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  // Each command answers the new view; its failure shows under the list.
  const command = useMutation((cmd: () => Promise<unknown>) => cmd(), {
    onSuccess: (next) => m.setPeerAccess(next as PeerAccessView),
  });
  const act = command.run;
  const peerAccessError = failureText(command.error) ?? m.peerAccessError;
  const detailsButton = (key: string) => (
    <Button variant="ghost" size="sm" aria-expanded={expanded.has(key)} onClick={() => toggle(key)}>
      {expanded.has(key) ? "Hide details" : "Details"}
    </Button>
  );

  return (
    <SettingsSection
      title="Connected apps"
      icon={<Plug aria-hidden="true" />}
      description="Programs you have allowed to use your session, such as the Tolmek SDK in Unity."
    >
      <div className="flex flex-col gap-3 px-5 pb-4 pt-2">
        {channel?.enabled === false && (
          <Alert role="status">
            The session channel is switched off in the Developer section, so nothing can ask.
            {!m.devMode && " To show that section, click the version in About five times."}
          </Alert>
        )}
        {channel?.error && (
          <Alert variant="attention" icon={<ShieldAlert aria-hidden="true" />}>
            <AlertTitle>The session channel is not available</AlertTitle>
            <AlertDescription>
              <p className="font-mono text-[12px]">{channel.error}</p>
              <p>
                Something else is using the launcher's port. Nothing can connect through the launcher until it is restarted with that
                program closed.
              </p>
            </AlertDescription>
          </Alert>
        )}
        {!channel?.error && view && granted.length === 0 && projects.length === 0 && (
          <EmptyState title="No programs are allowed right now." />
        )}
      </div>
      {projects.map((p) => {
        const key = projectKey(p);
        const standing = standingGrantsOf(p, granted);
        const first = standing[0];
        const label = first ? programLabel(first.identity.imageName, first.clientName) : p.imageName ? programLabel(p.imageName) : null;
        const pids = standing.map((g) => g.identity.pid).join(", ");
        return (
          <SettingsRow
            key={key}
            data-testid={`allowed-${p.projectPath}`}
            label={
              <span className="flex flex-wrap items-center gap-2">
                <bdi>{p.projectName ? shownIdentity(p.projectName) : lastSegment(p.projectPath)}</bdi>
                <ConnectionTag connected={standing.some((g) => g.connected)} />
                <Tag variant="neutral">Known project</Tag>
              </span>
            }
            description={
              <>
                {label && (
                  <>
                    {label}
                    {dot}
                  </>
                )}
                Added {formatUnixDate(p.addedAt)}
                {dot}
                Expires {formatUnixDate(projectExpiry(p))}
              </>
            }
            control={
              <div className="flex gap-2">
                {detailsButton(key)}
                <Button
                  variant="danger"
                  size="sm"
                  data-tooltip="Stop allowing this project without asking. Anything using it is cut off."
                  onClick={() => void act(() => settingsApi.removeAllowedProject(p.projectPath))}
                >
                  Forget
                </Button>
              </div>
            }
          >
            {expanded.has(key) && (
              <DetailList>
                <DetailRow label="Project" value={shownIdentity(p.projectPath)} mono />
                {(first?.identity.imagePath || p.imageName) && (
                  <DetailRow label="Program" value={shownIdentity(first?.identity.imagePath || p.imageName)} mono />
                )}
                {p.signer && <DetailRow label="Signed by" value={shownIdentity(p.signer)} />}
                <DetailRow label="Last used" value={p.lastUsedAt != null ? formatUnixDate(p.lastUsedAt) : "Not yet"} />
                {standing.length > 0 && <DetailRow label={standing.length > 1 ? "Process ids" : "Process id"} value={pids} mono />}
              </DetailList>
            )}
          </SettingsRow>
        );
      })}
      {transient.map((g) => (
        <GrantRow key={grantKey(g)} grant={g} open={expanded.has(grantKey(g))} details={detailsButton(grantKey(g))} act={act} />
      ))}
      {peerAccessError && (
        <div className="px-5 pb-3">
          <InlineError>{peerAccessError}</InlineError>
        </div>
      )}
    </SettingsSection>
  );
}

interface GrantRowProps {
  grant: AccessGrant;
  open: boolean;
  details: ReactNode;
  act: (cmd: () => Promise<unknown>) => Promise<unknown>;
}

function GrantRow({ grant: g, open, details, act }: GrantRowProps) {
  const signature = g.identity.signature;
  const verified = signature.state === "verified";
  return (
    <SettingsRow
      data-testid={`grant-${grantKey(g)}`}
      label={
        <span className="flex flex-wrap items-center gap-2">
          <bdi>{programLabel(g.identity.imageName, g.clientName)}</bdi>
          <ConnectionTag connected={g.connected} />
        </span>
      }
      description={
        <>
          {g.projectPath && (
            <>
              <bdi>{lastSegment(g.projectPath)}</bdi>
              {dot}
            </>
          )}
          {!verified && (
            <>
              <strong className="text-attention-text">Not signed</strong>
              {dot}
            </>
          )}
          Allowed {formatUnixDate(g.grantedAt)}
          {dot}
          Expires when it closes
        </>
      }
      control={
        <div className="flex gap-2">
          {details}
          <Button
            variant="danger"
            size="sm"
            onClick={() => void act(() => settingsApi.revokePeerAccess(g.identity.pid, g.identity.startedAt))}
          >
            Revoke
          </Button>
        </div>
      }
    >
      {open && (
        <DetailList>
          {g.identity.imagePath && <DetailRow label="Program" value={shownIdentity(g.identity.imagePath)} mono />}
          <DetailRow
            label="Signature"
            value={signature.state === "verified" ? `Signed by ${shownIdentity(signature.signer)}` : shownIdentity(signature.reason)}
          />
          {g.projectPath && (
            <DetailRow
              label={g.projectPathVerified ? "Project" : "Project, as reported by the program"}
              value={shownIdentity(g.projectPath)}
              mono
            />
          )}
          {g.purpose && <DetailRow label="Asked for" value={shownIdentity(g.purpose)} />}
          <DetailRow label="Process id" value={String(g.identity.pid)} />
        </DetailList>
      )}
    </SettingsRow>
  );
}

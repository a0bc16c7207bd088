import { Check, KeyRound, Loader2, Plus, RefreshCw, Terminal, X } from "lucide-react";
import { useState } from "react";
import { copyText } from "../api/clipboard";
import { useQuery } from "../api/query";
import { useMutation } from "../api/mutation";
import type { Profile } from "../api/types";
import { useClock } from "../state/clock";
import { failureWords, serviceErrorText, serviceNotReached } from "../api/serviceError";
import { Alert } from "../ui/alert";
import { Button } from "../ui/button";
import { Checkbox } from "../ui/checkbox";
import { EmptyState } from "../ui/emptyState";
import { Input } from "../ui/input";
import { mergeClasses } from "../ui/mergeClasses";
import { SettingsBlock, SettingsSection } from "../ui/settings";
import { Tag } from "../ui/tag";
import { apiKeysApi, type CreatedApiKey } from "./apiKeysApi";
import { expiresAt, expiryChoices, keyDate, offeredScopes, scopeLabels, type ExpiryChoice } from "./apiKeyScopes";
import { settingsQueries } from "./settingsQueries";

export interface ApiKeysSettingsProps {
  profile: Profile | null;
  signedIn: boolean;
}

// The service's own refusal as it words it; a service not reached in the launcher's words.
const keyFailureText = (failure: unknown): string => (serviceNotReached(failure) ? failureWords(failure).text : serviceErrorText(failure));

// The full key lives only here and, if copied, in the clipboard.
export function ApiKeysSettings({ profile, signedIn }: ApiKeysSettingsProps) {
  const clock = useClock();
  const keysQuery = useQuery(settingsQueries.apiKeys, { enabled: signedIn });
  // The command line's key is asked after each load of the list.
  const cliQuery = useQuery(settingsQueries.apiKeysCli, {
    enabled: signedIn && !keysQuery.loading,
  });
  const keys = keysQuery.data ?? null;
  const loading = keysQuery.loading;
  const cli = cliQuery.data ?? null;
  const [created, setCreated] = useState<CreatedApiKey | null>(null);
  const [copied, setCopied] = useState(false);
  const [stored, setStored] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const [form, setForm] = useState<{ name: string; scopes: string[]; expiry: ExpiryChoice } | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const offered = offeredScopes(profile);

  const creation = useMutation(
    (f: NonNullable<typeof form>) => apiKeysApi.create(f.name.trim(), f.scopes, expiresAt(f.expiry, clock.now())),
    {
      onSuccess: (answer) => {
        setCreated(answer);
        setCopied(false);
        setStored(false);
        setForm(null);
        keysQuery.setData((k) => [answer.api_key, ...(k ?? [])]);
      },
    },
  );
  const storing = useMutation((key: string) => apiKeysApi.storeForCli(key), {
    onSuccess: (status) => {
      cliQuery.setData(status);
      setStored(true);
    },
  });
  const revocation = useMutation(async (id: string) => ({ id, record: await apiKeysApi.revoke(id) }), {
    onSuccess: ({ id, record }) => {
      keysQuery.setData((k) => (k ?? []).map((x) => (x.id === id ? record : x)));
      setCreated((c) => (c?.api_key.id === id ? null : c));
      setConfirming(null);
    },
  });
  const failure = creation.error ?? storing.error ?? revocation.error ?? keysQuery.error;
  const error = copyError ?? (failure ? keyFailureText(failure) : null);
  const forgetFailures = () => {
    setCopyError(null);
    creation.reset();
    storing.reset();
    revocation.reset();
  };

  const load = () => {
    forgetFailures();
    void keysQuery.refresh();
  };
  const openForm = () => {
    setCreated(null);
    forgetFailures();
    setForm({ name: "", scopes: offered.includes("kpm_read") ? ["kpm_read"] : [], expiry: "365" });
  };
  const create = async () => {
    if (form) await creation.run(form);
  };
  const copy = async () => {
    if (!created) return;
    try {
      await copyText(created.key);
      setCopied(true);
    } catch (e) {
      setCopyError(`Could not copy: ${serviceErrorText(e)}`);
    }
  };
  const storeForCli = async () => {
    if (created) await storing.run(created.key);
  };
  const revoke = (id: string) => revocation.run(id);
  const revoking = revocation.busy ? revocation.variables?.[0] : null;
  const creating = creation.busy;

  return (
    <SettingsSection
      title="API keys"
      description={
        <>
          Keys let CI and the <span className="font-mono">kpm</span> command line act as your account. Treat one like a password: anyone
          holding it can use every scope it carries.
        </>
      }
      actions={
        signedIn && (
          <>
            <Button variant="ghost" size="icon-sm" aria-label="Refresh API keys" data-tooltip="Refresh" disabled={loading} onClick={load}>
              <RefreshCw aria-hidden="true" className={mergeClasses(loading && "animate-spin")} />
            </Button>
            {!form && (
              <Button variant="secondary" size="sm" onClick={openForm}>
                <Plus aria-hidden="true" />
                New key
              </Button>
            )}
          </>
        )
      }
    >
      {!signedIn ? (
        <SettingsBlock>Sign in to manage API keys.</SettingsBlock>
      ) : (
        <>
          {cli?.stored && (
            <SettingsBlock className="flex-row items-center gap-2 text-[13px]">
              <Terminal aria-hidden="true" className="size-4" />
              <span>
                kpm on this computer uses <span className="font-mono">{cli.prefix}...</span>
              </span>
            </SettingsBlock>
          )}
          {created && (
            <SettingsBlock>
              <div className="flex flex-col gap-2 rounded-md border border-info/30 bg-info/[0.08] p-3">
                <div className="flex items-center gap-2">
                  <span className="flex-1 font-bold">Key created: {created.api_key.name}</span>
                  <Button variant="ghost" size="icon-xs" aria-label="Dismiss" onClick={() => setCreated(null)}>
                    <X aria-hidden="true" />
                  </Button>
                </div>
                <p className="text-[12px] text-info">Copy it now. It is not stored and cannot be shown again.</p>
                <div className="flex gap-2">
                  <Input
                    readOnly
                    aria-label="New API key"
                    className="font-mono"
                    value={created.key}
                    onFocus={(e) => e.currentTarget.select()}
                  />
                  <Button variant="secondary" onClick={() => void copy()}>
                    {copied && <Check aria-hidden="true" />}
                    {copied ? "Copied" : "Copy"}
                  </Button>
                </div>
                <Button variant="outline" className="self-start" disabled={stored} onClick={() => void storeForCli()}>
                  <Terminal aria-hidden="true" />
                  {stored ? "Stored for kpm" : "Use this key for kpm on this computer"}
                </Button>
              </div>
            </SettingsBlock>
          )}
          {form && (
            <SettingsBlock className="gap-4">
              <label className="flex flex-col gap-1.5" htmlFor="api-key-name">
                <span className="type-field-label">Name</span>
                <Input
                  id="api-key-name"
                  autoFocus
                  placeholder="GitHub Actions"
                  value={form.name}
                  onChange={(e) => setForm({ ...form, name: e.target.value })}
                />
              </label>
              <div className="flex flex-col gap-1.5">
                <span className="type-field-label">Scopes</span>
                <div className="grid grid-cols-2 gap-2">
                  {offered.map((scope) => (
                    <label key={scope} className="flex items-center gap-2 rounded-md border border-line-card px-3 py-2">
                      <Checkbox
                        aria-label={scopeLabels[scope]}
                        checked={form.scopes.includes(scope)}
                        onCheckedChange={(on) =>
                          setForm({
                            ...form,
                            scopes: on ? [...form.scopes.filter((s) => s !== scope), scope] : form.scopes.filter((s) => s !== scope),
                          })
                        }
                      />
                      <span className="flex-1">{scopeLabels[scope]}</span>
                      <span className="font-mono text-[12px] text-text-muted">{scope}</span>
                    </label>
                  ))}
                </div>
                {!offered.includes("kpm_read") && (
                  <p className="type-small">Package scopes need the studio, member or tk:creator tag on your account.</p>
                )}
              </div>
              <div className="flex flex-col gap-1.5">
                <span className="type-field-label">Expires</span>
                <div className="flex gap-1" role="group" aria-label="Expires">
                  {expiryChoices.map((c) => (
                    <Button
                      key={c.id}
                      size="xs"
                      variant={form.expiry === c.id ? "default" : "secondary"}
                      aria-pressed={form.expiry === c.id}
                      onClick={() => setForm({ ...form, expiry: c.id })}
                    >
                      {c.label}
                    </Button>
                  ))}
                </div>
              </div>
              <div className="flex gap-2">
                <Button variant="secondary" disabled={creating} onClick={() => setForm(null)}>
                  Cancel
                </Button>
                <Button disabled={creating || !form.name.trim() || form.scopes.length === 0} onClick={() => void create()}>
                  {creating ? <Loader2 aria-hidden="true" className="animate-spin" /> : <KeyRound aria-hidden="true" />}
                  Create key
                </Button>
              </div>
            </SettingsBlock>
          )}
          {error && (
            <SettingsBlock>
              <Alert variant="attention">{error}</Alert>
            </SettingsBlock>
          )}
          {loading && !keys && !keysQuery.error && (
            <SettingsBlock>
              <p role="status" className="flex items-center gap-2 text-[13px] text-text-secondary">
                <Loader2 className="size-4 animate-spin" aria-hidden="true" />
                Reading your API keys…
              </p>
            </SettingsBlock>
          )}
          {keys && !loading && keys.length === 0 && (
            <SettingsBlock>
              <EmptyState mark="white" title="No API keys yet." />
            </SettingsBlock>
          )}
          {(keys ?? []).map((k) => (
            <div
              key={k.id}
              data-testid="api-key"
              className={mergeClasses(
                "flex items-center gap-3 border-b border-line-hairline px-5 py-3 last:border-b-0",
                k.status !== "active" && "opacity-60",
              )}
            >
              <KeyRound aria-hidden="true" className="size-4 shrink-0 text-text-muted" />
              <div className="flex min-w-0 flex-1 flex-col">
                <div className="flex items-center gap-2">
                  <span className="truncate font-bold">{k.name}</span>
                  <span className="font-mono text-[12px] text-text-muted">{k.prefix}...</span>
                  {k.status !== "active" && (
                    <Tag variant="neutral" className="uppercase">
                      {k.status}
                    </Tag>
                  )}
                </div>
                <span className="truncate text-[12px] text-text-secondary">
                  {k.scopes.join(", ")} - created {keyDate(k.created_at)}, last used {k.last_used_at ? keyDate(k.last_used_at) : "never"},
                  expires {k.expires_at ? keyDate(k.expires_at) : "never"}
                </span>
              </div>
              {k.status === "active" &&
                (confirming === k.id ? (
                  <>
                    <Button variant="destructive" size="xs" disabled={revoking === k.id} onClick={() => void revoke(k.id)}>
                      {revoking === k.id && <Loader2 aria-hidden="true" className="animate-spin" />}
                      Revoke
                    </Button>
                    <Button variant="ghost" size="xs" onClick={() => setConfirming(null)}>
                      Keep
                    </Button>
                  </>
                ) : (
                  <Button variant="danger" size="xs" onClick={() => setConfirming(k.id)}>
                    Revoke
                  </Button>
                ))}
            </div>
          ))}
        </>
      )}
    </SettingsSection>
  );
}

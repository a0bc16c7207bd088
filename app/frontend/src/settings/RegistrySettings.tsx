import { Loader2 } from "lucide-react";
import { useEffect, useState } from "react";
import { kpmApi, KpmErrorBox } from "../create";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { SettingsBlock, SettingsSection } from "../ui/settings";
import { InlineError } from "../ui/values";
import { isRegistryOverride } from "./addressChecks";
import { useKpmPrefs } from "./useKpmPrefs";

// The developer's package registry override.
export function RegistrySettings() {
  const { prefs, error, busy, run } = useKpmPrefs();
  const saved = prefs?.devRegistryUrl ?? "";
  const [text, setText] = useState("");
  useEffect(() => setText(prefs?.devRegistryUrl ?? ""), [prefs]);
  const valid = isRegistryOverride(text);
  const changed = text.trim() !== saved;
  return (
    <SettingsSection
      title="KPM registry"
      description={
        <>
          Reads packages from another registry, such as a local one or a folder serving a fixture kpm.json. The listing is read from{" "}
          <span className="font-mono">&lt;url&gt;/kpm.json</span>. Applies only while developer mode is on.
        </>
      }
    >
      <SettingsBlock>
        <div className="flex gap-2">
          <Input
            aria-label="KPM registry URL"
            className="font-mono"
            placeholder="http://127.0.0.1:8787"
            spellCheck={false}
            aria-invalid={!valid}
            value={text}
            onChange={(e) => setText(e.target.value)}
          />
          <Button disabled={busy || !valid || !changed} onClick={() => void run(() => kpmApi.setPrefs({ devRegistryUrl: text.trim() }))}>
            {busy && <Loader2 aria-hidden="true" className="animate-spin" />}
            Save
          </Button>
          {saved !== "" && (
            <Button variant="secondary" disabled={busy} onClick={() => void run(() => kpmApi.setPrefs({ devRegistryUrl: "" }))}>
              Clear
            </Button>
          )}
        </div>
        {!valid && <InlineError>Use an http(s) URL.</InlineError>}
        <p className="type-small">
          In use now: <span className="font-mono">{prefs?.registryUrl ?? "..."}</span>
        </p>
        <KpmErrorBox error={error} />
      </SettingsBlock>
    </SettingsSection>
  );
}

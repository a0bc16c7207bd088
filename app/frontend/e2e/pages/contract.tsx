// The page's back-end contract on the real back end: configuration, browser
// sign-in and the sign-in result.
import { useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { subscribeWhileMounted } from "../../src/api/bridge";
import { accountApi, onLoginFinished } from "../../src/state/accountApi";
import type { AppConfig, LoginFinished } from "../../src/api/types";

function Contract() {
  const [config, setConfig] = useState<AppConfig | string | null>(null);
  const [started, setStarted] = useState("");
  const [finished, setFinished] = useState<LoginFinished | null>(null);
  const [listening, setListening] = useState("no");
  const stop = useRef<() => void>(undefined);

  useEffect(() => {
    accountApi.getConfig().then(setConfig, (e) => setConfig(String(e)));
    stop.current = subscribeWhileMounted(async () => {
      const off = await onLoginFinished(setFinished);
      setListening("yes");
      return off;
    });
    return () => stop.current?.();
  }, []);

  return (
    <main>
      <p data-testid="require-login">{typeof config === "object" && config ? String(config.require_login) : String(config)}</p>
      <p data-testid="listening">{listening}</p>
      <button
        onClick={() =>
          accountApi.beginLogin().then(
            (s) => setStarted(s.opened ? "opened" : "not opened"),
            (e) => setStarted(String(e)),
          )
        }
      >
        Sign in
      </button>
      <p data-testid="started">{started}</p>
      <p data-testid="login-error">{finished?.error ?? ""}</p>
      <button
        onClick={() => {
          stop.current?.();
          stop.current = undefined;
          setListening("stopped");
        }}
      >
        Stop listening
      </button>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Contract />);

// The launcher state on the real back end: the provider mounted until the
// test unmounts it, its record shown as text, and the VR game's icon.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { LauncherProvider, useLauncher } from "../../src/state/LauncherProvider";
import { vrGameIcon } from "../../src/state/vrGame";

function State() {
  const s = useLauncher();
  return (
    <dl>
      <dt>bootstrapped</dt>
      <dd data-testid="bootstrapped">{String(s.bootstrapped)}</dd>
      <dt>signed in</dt>
      <dd data-testid="authenticated">{String(s.isAuthenticated)}</dd>
      <dt>handle</dt>
      <dd data-testid="handle">{s.session.user_handle ?? ""}</dd>
      <dt>boot error</dt>
      <dd data-testid="boot-error">{s.bootError ?? ""}</dd>
      <dt>content game</dt>
      <dd data-testid="game-id">{s.config?.content.game_id ?? ""}</dd>
    </dl>
  );
}

function Fixture() {
  const [mounted, setMounted] = useState(true);
  return (
    <main>
      {mounted ? (
        <LauncherProvider>
          <State />
        </LauncherProvider>
      ) : (
        <p data-testid="unmounted">unmounted</p>
      )}
      <button onClick={() => setMounted(false)}>Unmount</button>
      <img alt="VR game" src={vrGameIcon} width={64} height={64} />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<Fixture />);

// The page's bridge module on its own: one listener the test can stop, and
// the window's focus.
import { useEffect, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { listen, onFocusChanged } from "../../src/api/bridge";

function BridgeFixture() {
  const [pings, setPings] = useState<unknown[]>([]);
  const [listening, setListening] = useState("no");
  const [focus, setFocus] = useState("unknown");
  const stop = useRef<() => Promise<void>>(undefined);

  useEffect(() => {
    let gone = false;
    let offFocus: (() => Promise<void>) | undefined;
    listen<unknown>("harness-ping", (d) => setPings((p) => [...p, d.payload])).then((off) => {
      if (gone) return void off();
      stop.current = off;
      setListening("yes");
    });
    onFocusChanged((focused) => setFocus(focused ? "focused" : "blurred")).then((off) => (gone ? void off() : (offFocus = off)));
    return () => {
      gone = true;
      void stop.current?.();
      void offFocus?.();
    };
  }, []);

  return (
    <main>
      <p data-testid="listening">{listening}</p>
      <p data-testid="focus">{focus}</p>
      <ol data-testid="pings">
        {pings.map((p, i) => (
          <li key={i}>{JSON.stringify(p)}</li>
        ))}
      </ol>
      <button
        onClick={async () => {
          const off = stop.current;
          stop.current = undefined;
          await off?.();
          setListening("stopped");
        }}
      >
        Stop listening
      </button>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(<BridgeFixture />);

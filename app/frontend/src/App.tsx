import { useEffect, useState } from "react";
import { invoke, onFocusChanged } from "./api/bridge";

type Status = { state: "waiting" } | { state: "ok"; text: string } | { state: "failed"; text: string };

function Row({ label, status }: { label: string; status: Status }) {
  const text = status.state === "waiting" ? "…" : status.text;
  const colour =
    status.state === "ok" ? "text-emerald-400" : status.state === "failed" ? "text-rose-400" : "text-slate-400";
  return (
    <div className="flex justify-between gap-6 border-b border-white/10 py-2 last:border-0">
      <dt className="text-slate-400">{label}</dt>
      <dd className={colour} data-testid={label}>
        {text}
      </dd>
    </div>
  );
}

// The first page: proves the shell carries commands and events both ways.
export function App() {
  const [shell, setShell] = useState<Status>({ state: "waiting" });
  const [backEnd, setBackEnd] = useState<Status>({ state: "waiting" });
  const [focus, setFocus] = useState<Status>({ state: "waiting" });

  useEffect(() => {
    Promise.all([invoke<string>("plugin:app|name"), invoke<string>("plugin:app|version")]).then(
      ([name, version]) => setShell({ state: "ok", text: `${name} ${version}` }),
      (e) => setShell({ state: "failed", text: String(e) }),
    );
    invoke<unknown>("get_config").then(
      () => setBackEnd({ state: "ok", text: "answering" }),
      (e) => setBackEnd({ state: "failed", text: String(e) }),
    );
    let off: (() => Promise<void>) | undefined;
    let gone = false;
    const showFocus = (focused: boolean) => setFocus({ state: "ok", text: focused ? "focused" : "in the background" });
    invoke<boolean>("plugin:window|is_focused").then(showFocus, (e) => setFocus({ state: "failed", text: String(e) }));
    onFocusChanged(showFocus).then(
      (unsubscribe) => (gone ? void unsubscribe() : (off = unsubscribe)),
      (e) => setFocus({ state: "failed", text: String(e) }),
    );
    return () => {
      gone = true;
      void off?.();
    };
  }, []);

  return (
    <main className="flex h-full items-center justify-center bg-slate-950 text-slate-100">
      <section className="w-[28rem] rounded-2xl border border-white/10 bg-slate-900 p-8 shadow-2xl">
        <h1 className="text-2xl font-semibold text-violet-300">Orvane Launcher</h1>
        <p className="mt-1 text-sm text-slate-400">The window shell is running.</p>
        <dl className="mt-6 text-sm">
          <Row label="Shell" status={shell} />
          <Row label="Back end" status={backEnd} />
          <Row label="Window" status={focus} />
        </dl>
      </section>
    </main>
  );
}

// A stand-in for the shell's injected bridge in unit tests: scripted
// answers, a call log, and events delivered to the handlers the page
// registered through `plugin:event|listen`. Scripted answers and events
// are checked against the contract's shapes (contractShapes.ts).
import { checkAnswer, checkPayload } from "./contractShapes";

type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  listeners: { event: string; id: number; handler: number }[];
  // Answers `cmd` from now on (a thrown value or a rejected promise fails the call).
  answer(cmd: string, fn: Answer): void;
  emit(event: string, payload: unknown): void;
  callsOf(cmd: string): Record<string, unknown>[];
  // Calls of `cmd` made from now on wait until the returned release is called.
  hold(cmd: string): () => void;
}

export function installFakeBridge(answers: Record<string, Answer> = {}, label = "main"): FakeBridge {
  const table = new Map<string, Answer>(Object.entries(answers));
  const callbacks = new Map<number, (v: unknown) => void>();
  const calls: FakeBridge["calls"] = [];
  const listeners: FakeBridge["listeners"] = [];
  const held = new Map<string, Promise<void>>();
  let nextCallback = 1;
  let nextListener = 1;
  window.__ORVANE__ = {
    label,
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const gate = held.get(cmd);
      if (gate) await gate;
      if (cmd === "plugin:event|listen") {
        const id = nextListener++;
        listeners.push({ event: args.event as string, id, handler: args.handler as number });
        return id;
      }
      if (cmd === "plugin:event|unlisten") {
        const i = listeners.findIndex((l) => l.id === args.eventId);
        if (i >= 0) listeners.splice(i, 1);
        return null;
      }
      const fn = table.get(cmd);
      if (!fn) throw `Command ${cmd} not found`;
      const answer = await fn(args);
      checkAnswer(cmd, answer);
      return answer;
    },
  };
  return {
    calls,
    listeners,
    answer: (cmd, fn) => void table.set(cmd, fn),
    emit(event, payload) {
      checkPayload(event, payload);
      for (const l of listeners.filter((x) => x.event === event)) callbacks.get(l.handler)?.({ event, id: l.id, payload });
    },
    callsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    hold(cmd) {
      let release!: () => void;
      held.set(cmd, new Promise<void>((ok) => (release = ok)));
      return () => {
        held.delete(cmd);
        release();
      };
    },
  };
}

export function removeFakeBridge(): void {
  delete window.__ORVANE__;
}

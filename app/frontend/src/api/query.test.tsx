// @vitest-environment jsdom
// The query layer: what a component sees of loads and calls that race,
// fail or outlive it.
import { act, cleanup, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { endpoint, invalidateQueries, loadShared, useMutation, useQuery, type Mutation, type Query } from "./query";
import { deferred } from "../test/launcherFixture";

interface ProbeProps<T> {
  id: string;
  load: (fresh: boolean) => Promise<T>;
  enabled?: boolean;
  once?: boolean;
  seen: { q?: Query<T> };
}

function Probe<T>({ id, load, enabled, once, seen }: ProbeProps<T>) {
  const q = useQuery(endpoint(["thing", id], load), { enabled, once });
  seen.q = q;
  return <p>{q.loading ? "loading" : q.error ? `error ${String(q.error)}` : `data ${JSON.stringify(q.data)}`}</p>;
}

afterEach(cleanup);

describe("useQuery", () => {
  it("loads, keeps the answer when a reload fails, and clears the error on the next success", async () => {
    const answers = [() => Promise.resolve(1), () => Promise.reject(new Error("down")), () => Promise.resolve(3)];
    const seen: { q?: Query<number> } = {};
    render(<Probe id="a" load={() => answers.shift()!()} seen={seen} />);
    await screen.findByText("data 1");
    await act(() => seen.q!.refresh());
    expect(screen.getByText("error Error: down")).toBeTruthy();
    expect(seen.q!.data).toBe(1);
    await act(() => seen.q!.refresh());
    expect(screen.getByText("data 3")).toBeTruthy();
  });

  it("applies only the newest call's answer, and nothing after the component went away", async () => {
    const first = deferred<string>();
    const second = deferred<string>();
    const calls = [first, second];
    const seen: { q?: Query<string> } = {};
    const { rerender, unmount } = render(<Probe id="a" load={() => calls.shift()!.promise} seen={seen} />);
    rerender(<Probe id="b" load={() => calls.shift()!.promise} seen={seen} />);
    await act(async () => second.resolve("new"));
    await act(async () => first.resolve("old"));
    expect(screen.getByText('data "new"')).toBeTruthy();

    const late = deferred<string>();
    const gone: { q?: Query<string> } = {};
    unmount();
    render(<Probe id="c" load={() => late.promise} seen={gone} />).unmount();
    await act(async () => late.resolve("late"));
    expect(gone.q!.data).toBeUndefined();
  });

  it("tells the loader when a refresh asks for a fresh answer, and a mutation's refresh does not", async () => {
    const asked: boolean[] = [];
    const seen: { q?: Query<number> } = {};
    render(<Probe id="a" load={async (fresh: boolean) => asked.push(fresh)} seen={seen} />);
    await screen.findByText("data 1");
    await act(() => seen.q!.refresh(true));
    await act(() => seen.q!.refresh());
    await act(() => invalidateQueries([["thing"]]));
    expect(asked).toEqual([false, true, false, false]);
  });

  it("takes a local answer over a failed load and a load still on its way", async () => {
    const slow = deferred<number>();
    const answers = [() => Promise.reject(new Error("down")), () => slow.promise];
    const seen: { q?: Query<number> } = {};
    render(<Probe id="a" load={() => answers.shift()!()} seen={seen} />);
    await screen.findByText("error Error: down");
    act(() => {
      void seen.q!.refresh();
      seen.q!.setData(7);
    });
    expect(screen.getByText("data 7")).toBeTruthy();
    await act(async () => slow.resolve(1));
    expect(screen.getByText("data 7")).toBeTruthy();
  });

  it("does not load while disabled", async () => {
    let loads = 0;
    const seen: { q?: Query<number> } = {};
    const { rerender } = render(<Probe id="a" load={async () => ++loads} enabled={false} seen={seen} />);
    expect(loads).toBe(0);
    rerender(<Probe id="a" load={async () => ++loads} enabled seen={seen} />);
    await screen.findByText("data 1");
  });

  it("loads a key once when asked to, however often it is enabled again", async () => {
    let loads = 0;
    const failing = deferred<number>();
    const answers = [() => failing.promise, async () => ++loads, async () => ++loads];
    const seen: { q?: Query<number> } = {};
    const probe = (id: string, enabled: boolean) => <Probe id={id} load={() => answers.shift()!()} enabled={enabled} once seen={seen} />;
    const { rerender } = render(probe("a", true));
    // Disabled before its answer: the next enabling loads anew.
    rerender(probe("a", false));
    await act(async () => failing.reject(new Error("late")));
    rerender(probe("a", true));
    await screen.findByText("data 1");
    rerender(probe("a", false));
    rerender(probe("a", true));
    expect(screen.getByText("data 1")).toBeTruthy();
    rerender(probe("b", true));
    await screen.findByText("data 2");
  });
});

describe("one cache per key", () => {
  it("components on one key share one load and each other's answers; a newcomer takes the shown answer", async () => {
    let loads = 0;
    const load = async () => ++loads;
    const a: { q?: Query<number> } = {};
    const b: { q?: Query<number> } = {};
    const both = (third: boolean) => (
      <>
        <Probe id="x" load={load} seen={a} />
        <Probe id="x" load={load} seen={b} />
        {third && <Probe id="x" load={load} seen={{}} />}
      </>
    );
    const { rerender, unmount } = render(both(false));
    await act(async () => {});
    expect(loads).toBe(1);
    expect([a.q!.data, b.q!.data]).toEqual([1, 1]);

    act(() => a.q!.setData(7));
    expect(b.q!.data).toBe(7);
    rerender(both(true));
    await act(async () => {});
    expect(loads).toBe(1);
    expect(screen.getAllByText("data 7")).toHaveLength(3);

    // Shown by nobody, the answer is old news: showing it again loads it.
    unmount();
    render(<Probe id="x" load={load} seen={a} />);
    await screen.findByText("data 2");
  });

  it("outside a component, a shown answer is taken and an unshown key loads, sharing a load on its way", async () => {
    let loads = 0;
    const slow = deferred<number>();
    const load = () => (++loads === 1 ? slow.promise : Promise.resolve(loads));
    const seen: { q?: Query<number> } = {};
    const { unmount } = render(<Probe id="y" load={load} seen={seen} />);
    const shared = loadShared(endpoint(["thing", "y"], load));
    await act(async () => slow.resolve(5));
    expect(await shared).toBe(5);
    expect(await loadShared(endpoint(["thing", "y"], load))).toBe(5);
    expect(loads).toBe(1);
    unmount();
    expect(await loadShared(endpoint(["thing", "y"], load))).toBe(2);
  });
});

describe("useMutation", () => {
  let loads = 0;
  function Editor({ save }: { save: (v: string) => Promise<string> }) {
    const [value] = useState("v");
    const list = useQuery(endpoint(["thing", "list"], async () => ++loads));
    const other = useQuery(endpoint(["other"], async () => "other"));
    const m = useMutation(save, { invalidates: [["thing"]] });
    return (
      <div>
        <button onClick={() => void m.run(value)}>save</button>
        <p>{m.busy ? "busy" : m.error ? `failed ${String(m.error)}` : "idle"}</p>
        <p>{`list ${String(list.data)} ${String(other.data)}`}</p>
      </div>
    );
  }

  it("is busy while it runs, refreshes the queries it names, and keeps its failure", async () => {
    const call = deferred<string>();
    let reloads = 0;
    const answers = [() => call.promise, () => Promise.reject(new Error("refused"))];
    render(
      <Editor
        save={() => {
          reloads++;
          return answers.shift()!();
        }}
      />,
    );
    await screen.findByText("list 1 other");
    act(() => screen.getByText("save").click());
    expect(screen.getByText("busy")).toBeTruthy();
    await act(async () => call.resolve("ok"));
    expect(screen.getByText("idle")).toBeTruthy();
    expect(screen.getByText("list 2 other")).toBeTruthy();
    expect(reloads).toBe(1);
    act(() => screen.getByText("save").click());
    await screen.findByText("failed Error: refused");
  });

  it("names the newest run's arguments while it runs and after", async () => {
    const calls = [deferred<string>(), deferred<string>()];
    const seen: { m?: Mutation<[string], string> } = {};
    function Runner() {
      const m = useMutation((label: string) => calls.shift()!.promise.then((v) => `${label} ${v}`));
      seen.m = m;
      return <p>{m.busy ? `running ${m.variables?.[0]}` : `last ${String(m.variables?.[0])}`}</p>;
    }
    const first = calls[0];
    const second = calls[1];
    render(<Runner />);
    expect(screen.getByText("last undefined")).toBeTruthy();
    act(() => void seen.m!.run("Saving"));
    expect(screen.getByText("running Saving")).toBeTruthy();
    act(() => void seen.m!.run("Checking"));
    await act(async () => first.resolve("one"));
    expect(screen.getByText("running Checking")).toBeTruthy();
    await act(async () => second.resolve("two"));
    expect(screen.getByText("last Checking")).toBeTruthy();
  });

  it("tells each call's handlers the arguments it ran with, and calls none after the component went away", async () => {
    const calls = new Map<string, ReturnType<typeof deferred<string>>>();
    const heard: string[] = [];
    const seen: { run?: (key: string) => Promise<string | undefined> } = {};
    function Sender() {
      const m = useMutation(
        (key: string) => {
          calls.set(key, deferred<string>());
          return calls.get(key)!.promise;
        },
        { onSuccess: (answer, key) => heard.push(`${key} sent ${answer}`), onError: (e, key) => heard.push(`${key} failed ${String(e)}`) },
      );
      seen.run = m.run;
      return null;
    }
    const { unmount } = render(<Sender />);
    let first: Promise<string | undefined> | undefined;
    act(() => {
      first = seen.run!("a");
      void seen.run!("b");
      void seen.run!("c");
    });
    await act(async () => calls.get("b")!.reject(new Error("refused")));
    await act(async () => calls.get("a")!.resolve("ok"));
    expect(await first).toBe("ok");
    unmount();
    await act(async () => calls.get("c")!.resolve("late"));
    expect(heard).toEqual(["b failed Error: refused", "a sent ok"]);
  });

  it("refuses a second call while an exclusive one runs, and tells which call runs", async () => {
    const calls: string[] = [];
    const pending = deferred<void>();
    const seen: { m?: ReturnType<typeof useMutation<[string], void>> } = {};
    function Rows() {
      const m = useMutation(
        (row: string) => {
          calls.push(row);
          return pending.promise;
        },
        { exclusive: true },
      );
      seen.m = m;
      return <p>{m.busy ? `busy ${m.variables?.[0]}` : "idle"}</p>;
    }
    render(<Rows />);
    let second: Promise<void | undefined> | undefined;
    act(() => {
      void seen.m!.run("a");
      second = seen.m!.run("b");
    });
    expect(calls).toEqual(["a"]);
    expect(await second).toBeUndefined();
    expect(screen.getByText("busy a")).toBeTruthy();
    await act(async () => pending.resolve());
    expect(screen.getByText("idle")).toBeTruthy();
  });
});

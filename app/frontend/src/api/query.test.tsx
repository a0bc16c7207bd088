// @vitest-environment jsdom
// The query layer: what a component sees of loads that race, fail or
// outlive it.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { endpoint, invalidateQueries, loadShared, useQuery, type Query } from "./query";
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

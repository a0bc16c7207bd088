// @vitest-environment jsdom
// The mutations: what a component sees of calls that race, fail or outlive it.
import { act, cleanup, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { useMutation, type Mutation } from "./mutation";
import { endpoint, useQuery } from "./query";
import { deferred } from "../test/launcherFixture";

afterEach(cleanup);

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

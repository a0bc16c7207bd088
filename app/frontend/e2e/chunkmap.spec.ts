// The chunk map on a real canvas at a display scale of 150 %, fed the
// recorded job through the back end's event bridge.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { FrameReport } from "../src/game/chunkMap/renderer";
import { expect, test, type Page } from "./fixtures";
import type { Json } from "./harness";

test.use({ harnessOptions: { fixturePages: true }, deviceScaleFactor: 1.5, viewport: { width: 900, height: 700 } });

const job: Json[] = readFileSync(fileURLToPath(new URL("../src/test/recorded-update-job.jsonl", import.meta.url)), "utf8")
  .split("\n")
  .filter((l) => l.trim())
  .map((l) => JSON.parse(l));

interface Frame {
  frames: number;
  page: number;
  pages: number;
  block: number;
  pitch: number;
  rows: number;
  capacity: number;
  chunks: number;
  selection: string;
}

// The last frame of the panel shown now, or null before its first paint.
const shownFrame = (page: Page) =>
  page.evaluate((): Frame | null => {
    const p = (window as unknown as { chunkMapProbe: { frames: number; last: FrameReport | null } }).chunkMapProbe;
    const r = p.last;
    if (!r) return null;
    return {
      frames: p.frames,
      page: r.page,
      pages: r.pages,
      block: r.grid.block,
      pitch: r.grid.pitch,
      rows: r.grid.rows,
      capacity: r.grid.capacity,
      chunks: r.inventory.chunks,
      selection: r.selection,
    };
  });

const frame = async (page: Page): Promise<Frame> => {
  const f = await shownFrame(page);
  expect(f).not.toBeNull();
  return f!;
};

// Two animation frames: whatever was scheduled has painted.
const settle = (page: Page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

test("the recorded job draws on whole device pixels in the state colours", async ({ page, open, harness, shot }) => {
  await open("chunkmap.html");
  await expect(page.getByTestId("listening")).toHaveText("yes");
  // Up to the first downloaded chunk of bin/tolmek, the first block of the map.
  const firstChunk = job.findIndex((e) => (e as { kind: string }).kind === "chunk");
  for (const e of job.slice(0, firstChunk + 1)) await harness.emit("update-progress", e);
  await expect(page.locator(".chunk-map-overview")).toHaveText("12 chunks");
  await settle(page);

  const canvas = page.locator(".chunk-map canvas");
  const box = await canvas.evaluate((c: HTMLCanvasElement) => {
    const r = c.getBoundingClientRect();
    return { width: c.width, height: c.height, cssWidth: r.width, cssHeight: r.height, left: r.left, top: r.top };
  });
  expect(Number.isInteger(box.width) && Number.isInteger(box.height)).toBe(true);
  expect(box.cssWidth * 1.5).toBeCloseTo(box.width, 3);
  expect(box.cssHeight * 1.5).toBeCloseTo(box.height, 3);
  expect((box.left * 1.5) % 1).toBeCloseTo(0, 2);
  expect((box.top * 1.5) % 1).toBeCloseTo(0, 2);

  const f = await frame(page);
  expect(f.block).toBeGreaterThanOrEqual(Math.round(3 * 1.5));
  const pixel = await canvas.evaluate(
    (c: HTMLCanvasElement, at: number) => {
      const d = c.getContext("2d")!.getImageData(at, at, 1, 1).data;
      return "#" + [d[0], d[1], d[2]].map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("");
    },
    Math.floor(f.block / 2),
  );
  expect(pixel).toBe("#E7CB72");

  for (const e of job.slice(firstChunk + 1)) await harness.emit("update-progress", e);
  await expect(page.locator(".chunk-map-overview")).toHaveText("1 file quarantined");
  await expect(page.getByRole("button", { name: "Show next error →" })).toBeVisible();
  await shot("chunk-map-recorded-job");
});

test("200,000 chunk events between two frames cost one paint; End shows the last page", async ({ page, open }) => {
  await open("chunkmap.html");
  await expect(page.getByTestId("listening")).toHaveText("yes");
  await settle(page);
  const before = (await frame(page)).frames;
  await page.evaluate(
    () =>
      new Promise<void>((ok) =>
        requestAnimationFrame(() => {
          (window as unknown as { chunkMapProbe: { feedLarge(c: number, e: number): void } }).chunkMapProbe.feedLarge(250_000, 200_000);
          ok();
        }),
      ),
  );
  await settle(page);
  const after = await frame(page);
  expect(after.frames - before).toBe(1);
  expect(after.chunks).toBe(250_000);
  expect(after.pages).toBeGreaterThan(1);

  const canvas = page.locator(".chunk-map canvas");
  await canvas.focus();
  await page.keyboard.press("End");
  await expect(page.locator(".chunk-map-page")).toHaveText(`${after.pages} / ${after.pages}`);
  await expect(page.locator(".chunk-map-inspector")).toHaveText("data/large.pak, chunk 250,000 / 250,000, Will change");
  await expect(page.getByRole("button", { name: "Next chunk page" })).toBeDisabled();

  // Leaving the view and coming back keeps the page and the selection.
  // The page before the last, then ArrowDown selects its first chunk: wait
  // for that very frame, not any frame that names a chunk (End's does too).
  const end = await frame(page);
  await page.getByRole("button", { name: "Previous chunk page" }).click();
  await canvas.focus();
  await page.keyboard.press("ArrowDown");
  const kept = end.page - 1;
  const chunk = (kept * end.capacity + 1).toLocaleString("en-US");
  const place = [kept, `data/large.pak, chunk ${chunk} / 250,000, Will change`];
  const shown = async () => {
    const b = await shownFrame(page);
    return b && [b.page, b.selection];
  };
  await expect.poll(shown).toEqual(place);
  const toggle = () => page.evaluate(() => (window as unknown as { chunkMapProbe: { toggle(): void } }).chunkMapProbe.toggle());
  await toggle();
  await expect(canvas).toHaveCount(0);
  await toggle();
  await expect(canvas).toHaveCount(1);
  // The new panel's own frames (the probe forgets the old panel's), and
  // its page text once the box's width is known and the grid final.
  await expect.poll(shown).toEqual(place);
  await expect(page.locator(".chunk-map-page")).toHaveText(`${kept + 1} / ${after.pages}`);
  await settle(page);
  expect(await shown()).toEqual(place);
});

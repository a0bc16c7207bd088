// Every text the game page's main button shows from now on, with the time
// (Date.now() in the page) it first showed; the first entry is the text at
// the start. Watching again starts a new record.
import type { Page } from "./fixtures";

export interface Shown {
  text: string;
  at: number;
}

export async function watchMainButton(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __button: Shown[]; __watch?: MutationObserver };
    w.__button = [];
    const note = () => {
      const text = document.querySelector('[data-testid="main-button"]')?.textContent ?? "";
      if (w.__button.at(-1)?.text !== text) w.__button.push({ text, at: Date.now() });
    };
    note();
    w.__watch?.disconnect();
    w.__watch = new MutationObserver(note);
    w.__watch.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  });
}

export const mainButtonShown = (page: Page): Promise<Shown[]> => page.evaluate(() => (window as unknown as { __button: Shown[] }).__button);

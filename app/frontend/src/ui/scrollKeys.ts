// How far a key scrolls a focused scroller, in pixels; null for other keys.
const LINE_PX = 40;

export function scrollKeyDelta(key: string, el: { clientHeight: number; scrollHeight: number }): number | null {
  const page = Math.max(LINE_PX, el.clientHeight - LINE_PX);
  switch (key) {
    case "ArrowDown":
      return LINE_PX;
    case "ArrowUp":
      return -LINE_PX;
    case "PageDown":
    case " ":
      return page;
    case "PageUp":
      return -page;
    case "End":
      return el.scrollHeight;
    case "Home":
      return -el.scrollHeight;
    default:
      return null;
  }
}

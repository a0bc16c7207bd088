// The element that scrolls the chat view's list column: the windowed lists
// inside it (the friends tab) draw only the rows in its view.
import { createContext, useContext, type RefObject } from "react";

export const ListScrollerContext = createContext<RefObject<HTMLElement | null>>({ current: null });

export const useListScroller = (): RefObject<HTMLElement | null> => useContext(ListScrollerContext);

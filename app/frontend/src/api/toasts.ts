// The toast queue: at most four, oldest first, each dismissed by its timer.

// A way on from what the toast says, such as trying a failed job again;
// choosing it also dismisses the toast.
export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: string;
  kind: string; // "progress", "ok", "error", anything else: information
  message: string;
  action?: ToastAction;
}

export interface ShowToast {
  kind: string;
  message: string;
  id?: string;
  // Milliseconds; 0 or less stays until dismissed.
  duration?: number;
  action?: ToastAction;
}

const LIMIT = 4;

function defaultDuration(kind: string): number {
  if (kind === "progress") return 0;
  return kind === "error" ? 8000 : 4000;
}

export function createToastStore() {
  let toasts: Toast[] = [];
  let counter = 0;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const l of [...listeners]) l();
  };
  const cancelTimer = (id: string) => {
    const t = timers.get(id);
    if (t !== undefined) clearTimeout(t);
    timers.delete(id);
  };

  const dismissToast = (id: string) => {
    cancelTimer(id);
    const next = toasts.filter((t) => t.id !== id);
    if (next.length === toasts.length) return;
    toasts = next;
    notify();
  };

  const showToast = ({ kind, message, id, duration, action }: ShowToast): string => {
    const key = id ?? `toast-${++counter}`;
    const record: Toast = action ? { id: key, kind, message, action } : { id: key, kind, message };
    const at = toasts.findIndex((t) => t.id === key);
    if (at >= 0) toasts = toasts.map((t, i) => (i === at ? record : t));
    else toasts = [...toasts, record].slice(-LIMIT);
    cancelTimer(key);
    // A toast that offers a way on waits for the user to choose it.
    const ms = duration ?? (action ? 0 : defaultDuration(kind));
    if (ms > 0)
      timers.set(
        key,
        setTimeout(() => dismissToast(key), ms),
      );
    notify();
    return key;
  };

  return {
    showToast,
    dismissToast,
    getSnapshot: () => toasts,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export type ToastStore = ReturnType<typeof createToastStore>;

// The page's one queue.
export const toastStore = createToastStore();
export const showToast = toastStore.showToast;
export const dismissToast = toastStore.dismissToast;

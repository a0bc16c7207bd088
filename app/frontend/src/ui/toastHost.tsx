import { CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import { useSyncExternalStore } from "react";
import { Button } from "./button";
import { mergeClasses } from "./mergeClasses";
import { Spinner } from "./spinner";
import { toastStore as pageToasts, type Toast, type ToastStore } from "../api/toasts";

function ToastIcon({ kind }: { kind: string }) {
  if (kind === "progress") return <Spinner size={16} />;
  if (kind === "ok") return <CircleCheck aria-hidden="true" className="size-4 shrink-0" />;
  if (kind === "error") return <TriangleAlert aria-hidden="true" className="size-4 shrink-0 text-attention" />;
  return <Info aria-hidden="true" className="size-4 shrink-0" />;
}

function ToastItem({ toast, dismiss }: { toast: Toast; dismiss: (id: string) => void }) {
  const error = toast.kind === "error";
  return (
    <div
      role={error ? "alert" : "status"}
      data-kind={toast.kind}
      className={mergeClasses(
        "flex items-start gap-2.5 rounded-md border bg-raised px-3 py-2.5 text-[14px] font-semibold text-white shadow-toast",
        error ? "border-attention" : "border-line-strong",
      )}
    >
      <span className="mt-0.5 flex">
        <ToastIcon kind={toast.kind} />
      </span>
      <span className="flex min-w-0 flex-1 flex-col items-start gap-2">
        <span
          className="line-clamp-4 min-w-0 max-w-full [overflow-wrap:anywhere]"
          data-tooltip={toast.message.length > 160 ? toast.message : undefined}
        >
          {toast.message}
        </span>
        {toast.action && (
          <Button
            variant="secondary"
            size="xs"
            onClick={() => {
              dismiss(toast.id);
              toast.action?.run();
            }}
          >
            {toast.action.label}
          </Button>
        )}
      </span>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => dismiss(toast.id)}
        className="flex size-5 shrink-0 items-center justify-center rounded-sm text-text-secondary hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <X aria-hidden="true" className="size-3.5" />
      </button>
    </div>
  );
}

// Mounted once at the root: the queue, bottom right, above dialogs.
export function ToastHost({ store = pageToasts }: { store?: ToastStore }) {
  const toasts = useSyncExternalStore(store.subscribe, store.getSnapshot, store.getSnapshot);
  if (toasts.length === 0) return null;
  return (
    <div aria-live="polite" className="fixed bottom-4 right-4 z-[100] flex w-80 max-w-[calc(100vw-32px)] flex-col gap-2">
      {toasts.map((t) => (
        <ToastItem key={t.id} toast={t} dismiss={store.dismissToast} />
      ))}
    </div>
  );
}

// The shell's file picker and OK/Cancel message box.
import { invokeCommand } from "./bridge";

export interface PickPathOptions {
  directory: boolean;
  title: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

// The chosen path, or null when the user cancels.
export async function pickPath(options: PickPathOptions): Promise<string | null> {
  const chosen = await invokeCommand("plugin:dialog|open", {
    options: {
      directory: options.directory,
      multiple: false,
      title: options.title,
      ...(options.defaultPath !== undefined ? { defaultPath: options.defaultPath } : {}),
      ...(options.filters ? { filters: options.filters } : {}),
    },
  });
  return typeof chosen === "string" ? chosen : null;
}

export interface ConfirmOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  okLabel?: string;
  cancelLabel?: string;
}

// True exactly when the user chose the OK button.
export async function confirmBox(message: string, titleOrOptions?: string | ConfirmOptions): Promise<boolean> {
  const o: ConfirmOptions = typeof titleOrOptions === "string" ? { title: titleOrOptions } : (titleOrOptions ?? {});
  const custom = o.okLabel !== undefined || o.cancelLabel !== undefined;
  const ok = custom ? (o.okLabel ?? "Ok") : "Ok";
  const buttons = custom ? { OkCancelCustom: [ok, o.cancelLabel ?? "Cancel"] } : "OkCancel";
  const answer = await invokeCommand("plugin:dialog|message", {
    message,
    title: o.title,
    kind: o.kind ?? "warning",
    buttons,
  });
  return answer === ok;
}

// Desktop notices through the web view's notification interface. Only a
// grant is remembered for the page load; a refusal is asked again next time.
import { invokeCommand } from "./bridge";

let granted = false;

async function permitted(): Promise<boolean> {
  if (granted) return true;
  const web = Notification.permission;
  let ok: boolean;
  if (web === "granted" || web === "denied") {
    ok = web === "granted";
  } else {
    ok = (await invokeCommand("plugin:notification|is_permission_granted")) === true;
    if (!ok) ok = (await Notification.requestPermission()) === "granted";
  }
  if (ok) granted = true;
  return ok;
}

export async function notifyDesktop(title: string, body?: string): Promise<void> {
  try {
    if (!(await permitted())) return;
    new Notification(title, body !== undefined ? { body } : undefined);
  } catch (e) {
    console.warn("notification failed", e);
  }
}

// The settings' test notice goes through the shell, which answers whether the
// desktop showed it: a desktop without a notification service fails here.
export async function sendTestNotification(title: string, body: string): Promise<void> {
  await invokeCommand("plugin:notification|notify", { options: { title, body } });
}

// For tests: forget the remembered grant.
export function resetNotificationPermission(): void {
  granted = false;
}

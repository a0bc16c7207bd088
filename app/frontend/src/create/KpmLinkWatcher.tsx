import { useEffect } from "react";
import { subscribeWhileMounted } from "../api/bridge";
import { useLauncher } from "../state/LauncherProvider";
import { kpmApi, onKpmDeepLink } from "./kpmApi";
import { setPendingKpmLink } from "./pendingLink";

// Takes the back end's waiting package-manager link when the page mounts and
// whenever a new one is announced, and sends the window to Create with it.
// A taken link is never dropped: the back end's slot is empty afterwards.
export function KpmLinkWatcher() {
  const { setView } = useLauncher((l) => ({ setView: l.setView }));
  useEffect(() => {
    const take = () => {
      kpmApi.takeLink().then(
        (link) => {
          if (!link) return;
          setPendingKpmLink(link);
          setView("create");
        },
        (e) => console.error("kpm link", e),
      );
    };
    take();
    return subscribeWhileMounted(() => onKpmDeepLink(() => take()));
  }, [setView]);
  return null;
}

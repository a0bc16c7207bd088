// Shortcuts into the Create area: each card leaves its route for the Create
// view and switches to it.
import { Boxes, FolderPlus, Package, Upload, type LucideIcon } from "lucide-react";
import { setPendingKpmLink, type RouteLink } from "../create";
import { useLauncher } from "../state/LauncherProvider";
import { Button } from "../ui/button";
import { SectionLabel } from "../ui/card";
import { mergeClasses } from "../ui/mergeClasses";

interface SdkCard {
  title: string;
  body: string;
  tone: string;
  icon: LucideIcon;
  route: RouteLink;
}

export const sdkCards: SdkCard[] = [
  {
    title: "Tolmek SDK",
    body: "The SDK and packages for building in Tolmek",
    tone: "bg-info/20 text-info",
    icon: Package,
    route: { kind: "route", tab: "packages" },
  },
  {
    title: "Add exporter to project",
    body: "Put the Tolmek exporter into a Unity project you already have",
    tone: "bg-info/20 text-info",
    icon: Boxes,
    route: { kind: "route", tab: "projects", addExporter: true },
  },
  {
    title: "Upload custom content",
    body: "Bring your own avatars, worlds and assets",
    tone: "bg-gradient-to-br from-brand to-lilac text-white",
    icon: Upload,
    route: { kind: "route", tab: "templates" },
  },
  {
    title: "Start a Unity project",
    body: "Set up a new project from a template",
    tone: "bg-attention/20 text-attention-text",
    icon: FolderPlus,
    route: { kind: "route", tab: "projects", newProject: true },
  },
];

export function SdkCardGrid() {
  const { setView } = useLauncher((l) => ({ setView: l.setView }));
  return (
    <section aria-label="Create" className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <SectionLabel>Create</SectionLabel>
        <Button variant="link" size="xs" onClick={() => setView("create")}>
          Open Create
        </Button>
      </div>
      <div className="grid gap-3 [grid-template-columns:repeat(auto-fill,minmax(220px,1fr))]">
        {sdkCards.map((card) => (
          <button
            key={card.title}
            type="button"
            onClick={() => {
              setPendingKpmLink(card.route);
              setView("create");
            }}
            className="flex flex-col items-start gap-2 rounded-lg border border-line-card bg-panel p-4 text-left transition-colors hover:bg-panel-hover focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
          >
            <span className={mergeClasses("flex size-10 items-center justify-center rounded-md", card.tone)}>
              <card.icon className="size-5" aria-hidden="true" />
            </span>
            <span className="text-[15px] font-bold">{card.title}</span>
            <span className="text-[13px] text-text-secondary">{card.body}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

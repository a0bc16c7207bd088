// Everything the user may change about one game, in sections: the custom
// game's entry, the channel, the launch options, repair and uninstall.
// Escape (anywhere in the document) and the backdrop close it, through the
// dialog primitive.
import { Check, Gamepad2, Settings as Gear, Pencil, Trash, Wrench } from "lucide-react";
import { useState, type ReactNode } from "react";
import type { ClientBranch, ProfileChoice } from "../api/types";
import { Button } from "../ui/button";
import { Dialog, DialogFooter, DialogHeader, DialogOverlay, DialogPortal, DialogSurface, DialogTitle } from "../ui/dialog";
import { mergeClasses } from "../ui/mergeClasses";
import { VerticalTab } from "../ui/tabs";
import { LaunchOptionsEditor } from "./LaunchOptionsEditor";

export interface GameOptionsDialogProps {
  appId: string | null;
  productName: string;
  branches: ClientBranch[];
  branch: string;
  onSelectBranch: (branch: string) => void;
  channelDisabled: boolean;
  installed: boolean;
  hasFiles: boolean;
  canVerify: boolean;
  onVerify: () => void;
  onUninstall: () => void;
  profiles: ProfileChoice[];
  profileId: string | null;
  onSelectProfile: (id: string) => void;
  onClose: () => void;
  custom: boolean;
  onEditCustom: () => void;
  onRemoveCustom: () => void;
}

type SectionId = "custom" | "channel" | "launch" | "manage";

const titles: Record<SectionId, string> = {
  custom: "Added game",
  channel: "Channel",
  launch: "Launch options",
  manage: "Manage install",
};

export function optionSections(p: Pick<GameOptionsDialogProps, "custom" | "installed" | "appId" | "hasFiles">): SectionId[] {
  const list: SectionId[] = [p.custom ? "custom" : "channel"];
  if (p.installed && !p.custom && p.appId) list.push("launch");
  if (p.hasFiles && !p.custom) list.push("manage");
  return list;
}

// The shown channel alone when the list is empty.
export const channelRows = (branches: ClientBranch[], branch: string): ClientBranch[] =>
  branches.length > 0 ? branches : [{ branch, build_version: "", description: null, access: "" }];

function Section({ id, shown, description, children }: { id: SectionId; shown: boolean; description: string; children: ReactNode }) {
  return (
    // The class too: a display utility would otherwise override `hidden`.
    <section aria-label={titles[id]} hidden={!shown} className={shown ? "flex flex-col gap-3" : "hidden"}>
      <h3 className="text-[15px] font-extrabold">{titles[id]}</h3>
      <p className="text-text-secondary">{description}</p>
      {children}
    </section>
  );
}

export function GameOptionsDialog(p: GameOptionsDialogProps) {
  const sections = optionSections(p);
  const [picked, setPicked] = useState<SectionId>(sections[0]);
  const selected = sections.includes(picked) ? picked : sections[0];
  const rail = sections.length > 1;
  const closeThen = (fn: () => void) => () => {
    p.onClose();
    fn();
  };

  return (
    <Dialog open onOpenChange={(open) => !open && p.onClose()}>
      <DialogPortal>
        <DialogOverlay>
          <DialogSurface aria-describedby={undefined} className={mergeClasses("max-h-[85vh]", rail ? "max-w-[820px]" : "max-w-[560px]")}>
            <DialogHeader
              onClose={p.onClose}
              style={{ backgroundImage: "linear-gradient(90deg, hsl(var(--brand-blue) / 0.2) 0%, transparent 60%)" }}
            >
              <div className="flex min-w-0 items-center gap-2">
                {p.custom ? (
                  <Gamepad2 className="size-5 shrink-0" aria-hidden="true" />
                ) : (
                  <Gear className="size-5 shrink-0" aria-hidden="true" />
                )}
                <DialogTitle className="min-w-0 truncate" data-tooltip={`Game options - ${p.productName}`}>
                  Game options - {p.productName}
                </DialogTitle>
              </div>
            </DialogHeader>
            <div className="flex min-h-0 flex-1">
              {rail && (
                <nav aria-label="Options sections" className="flex w-[190px] shrink-0 flex-col gap-1 border-r border-line-card p-2">
                  {sections.map((id) => (
                    <VerticalTab
                      key={id}
                      active={id === selected}
                      aria-current={id === selected ? "true" : undefined}
                      onClick={() => setPicked(id)}
                    >
                      {titles[id]}
                    </VerticalTab>
                  ))}
                </nav>
              )}
              <div className="min-w-0 flex-1 overflow-y-auto px-[18px] py-4">
                {sections.includes("custom") && (
                  <Section
                    id="custom"
                    shown={selected === "custom"}
                    description="Added from a file on this computer. The launcher starts it but doesn't download, verify or update it."
                  >
                    <div className="flex flex-wrap gap-2">
                      <Button variant="secondary" onClick={closeThen(p.onEditCustom)}>
                        <Pencil aria-hidden="true" />
                        Edit name, executable and arguments
                      </Button>
                      <Button variant="danger" onClick={closeThen(p.onRemoveCustom)}>
                        <Trash aria-hidden="true" />
                        Remove from library
                      </Button>
                    </div>
                  </Section>
                )}
                {sections.includes("channel") && (
                  <Section id="channel" shown={selected === "channel"} description="Where this game installs and updates from.">
                    <div className="flex flex-col gap-1">
                      {channelRows(p.branches, p.branch).map((b) => {
                        const details = [b.description?.trim() ?? "", b.access, b.build_version ? `v${b.build_version}` : ""].filter(
                          (t) => t !== "",
                        );
                        return (
                          <button
                            key={b.branch}
                            type="button"
                            disabled={p.channelDisabled}
                            aria-pressed={b.branch === p.branch}
                            onClick={() => p.onSelectBranch(b.branch)}
                            className="flex items-start gap-2 rounded-sm px-3 py-2 text-left hover:bg-raised disabled:opacity-50"
                          >
                            <Check
                              className={mergeClasses("mt-0.5 size-4 shrink-0", b.branch !== p.branch && "invisible")}
                              aria-hidden="true"
                            />
                            <span className="flex flex-col">
                              <span className="font-bold">{b.branch}</span>
                              {details.length > 0 && (
                                <span className="font-mono text-[12px] text-text-secondary">{details.join(" · ")}</span>
                              )}
                            </span>
                          </button>
                        );
                      })}
                    </div>
                  </Section>
                )}
                {sections.includes("launch") && p.appId && (
                  <Section
                    id="launch"
                    shown={selected === "launch"}
                    description="How this game starts. Edit a mode to change it; your changes replace the game's own settings for that mode."
                  >
                    <LaunchOptionsEditor
                      appId={p.appId}
                      profiles={p.profiles}
                      profileId={p.profileId}
                      onSelectProfile={p.onSelectProfile}
                    />
                  </Section>
                )}
                {sections.includes("manage") && (
                  <Section
                    id="manage"
                    shown={selected === "manage"}
                    description="Repair checks every game file and downloads any that are missing or damaged. Uninstall deletes the game files."
                  >
                    <div className="flex flex-wrap gap-2">
                      {p.canVerify && (
                        <Button variant="secondary" onClick={closeThen(p.onVerify)}>
                          <Wrench aria-hidden="true" />
                          Repair files
                        </Button>
                      )}
                      <Button variant="danger" onClick={closeThen(p.onUninstall)}>
                        <Trash aria-hidden="true" />
                        Uninstall
                      </Button>
                    </div>
                  </Section>
                )}
              </div>
            </div>
            <DialogFooter>
              <Button onClick={p.onClose}>Done</Button>
            </DialogFooter>
          </DialogSurface>
        </DialogOverlay>
      </DialogPortal>
    </Dialog>
  );
}

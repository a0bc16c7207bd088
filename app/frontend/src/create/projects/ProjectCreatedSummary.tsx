import type { CreatedProject } from "../kpmTypes";
import { KpmNotice } from "../shared/KpmNotice";
import { RequiredEditorNotice } from "../shared/RequiredEditorNotice";
import { WarningsDisclosure } from "../shared/WarningsDisclosure";

export function ProjectCreatedSummary({ created }: { created: CreatedProject }) {
  const resolve = created.resolve;
  const warnings = [...created.warnings, ...(resolve.status === "applied" ? resolve.warnings : [])];
  return (
    <div className="flex flex-col gap-3">
      <p className="text-[14px]">
        Created from {created.template} {created.templateVersion} at
      </p>
      <div className="rounded-md border border-line-card bg-canvas px-3 py-2 font-mono text-[13px] [overflow-wrap:anywhere]">
        {created.path}
      </div>
      {resolve.status === "applied" ? (
        <p className="text-[14px] text-text-secondary">
          {resolve.installed.length > 0
            ? `Installed ${resolve.installed.map(([n, v]) => `${n} ${v}`).join(", ")}.`
            : "The template asks for no packages."}
        </p>
      ) : (
        <KpmNotice tone="attention">
          The template's packages were not installed because their source was not allowed. Open the project and choose Resolve to install
          them.
        </KpmNotice>
      )}
      {created.imports.length > 0 && (
        <p className="text-[13px] text-text-secondary">
          {created.imports.length} Unity package(s) are queued in KpmImport for import on first open.
        </p>
      )}
      <RequiredEditorNotice editor={created.editor} />
      <WarningsDisclosure warnings={warnings} />
    </div>
  );
}

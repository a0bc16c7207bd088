import { mergeClasses } from "../../ui/mergeClasses";
import { projectInitials } from "./projectInitials";

export function ProjectTile({ name, large = false, muted = false }: { name: string; large?: boolean; muted?: boolean }) {
  return (
    <span
      aria-hidden="true"
      className={mergeClasses(
        "flex shrink-0 items-center justify-center rounded-md font-extrabold",
        large ? "size-16 text-[20px]" : "size-14 text-[17px]",
        muted ? "border border-dashed border-line-strong text-text-muted" : "bg-brand-blue text-white",
      )}
    >
      {projectInitials(name)}
    </span>
  );
}

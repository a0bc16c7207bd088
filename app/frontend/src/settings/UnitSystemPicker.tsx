import { useUnitSystem, type UnitSystem } from "../api/units";
import { mergeClasses } from "../ui/mergeClasses";

const choices: { value: UnitSystem; label: string; title: string }[] = [
  { value: "binary", label: "MiB", title: "Binary units (1 MiB = 1,048,576 bytes)" },
  { value: "decimal", label: "MB", title: "Decimal units (1 MB = 1,000,000 bytes)" },
];

// The byte units of every size and speed the page shows.
export function UnitSystemPicker({ className }: { className?: string }) {
  const [system, setSystem] = useUnitSystem();
  return (
    <div
      role="radiogroup"
      aria-label="Byte units"
      className={mergeClasses("inline-flex rounded-sm border border-line-control bg-control p-0.5", className)}
    >
      {choices.map((c) => (
        <button
          key={c.value}
          type="button"
          role="radio"
          aria-checked={system === c.value}
          data-tooltip={c.title}
          onClick={() => setSystem(c.value)}
          className={mergeClasses(
            "rounded-[3px] px-3 py-1 text-[13px] font-bold",
            system === c.value ? "bg-brand text-white" : "text-text-secondary hover:text-white",
          )}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

// The download speed limit: a checkbox for "no limit", a number and a unit.
// What is typed is sent only when it is a valid limit; the shown limit
// follows `value`, the last one the back end confirmed.
import { CircleAlert } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useMutation } from "../api/mutation";
import { Spinner } from "../ui/spinner";
import { useUnitSystem, type UnitSystem } from "../api/units";
import { errorText } from "../api/errorText";
import { Checkbox } from "../ui/checkbox";
import { mergeClasses } from "../ui/mergeClasses";

export const MIN_BYTES_PER_SEC = 16_384;

const unitNames: Record<UnitSystem, [string, string]> = { binary: ["KiB/s", "MiB/s"], decimal: ["KB/s", "MB/s"] };
const baseOf = (system: UnitSystem) => (system === "binary" ? 1024 : 1000);
type Unit = 1 | 2;
export const factorOf = (unit: Unit, system: UnitSystem) => baseOf(system) ** unit;
export const unitFor = (value: number, system: UnitSystem): Unit => (value >= baseOf(system) ** 2 ? 2 : 1);
export const defaultLimit = (system: UnitSystem) => baseOf(system) ** 2;

export function writeInUnit(value: number, unit: Unit, system: UnitSystem): string {
  const n = value / factorOf(unit, system);
  return Number.isInteger(n) ? String(n) : n.toFixed(2).replace(/\.?0+$/, "");
}

// The limit a text stands for in a unit, or the error to show.
export function parseLimit(text: string, unit: Unit, system: UnitSystem): { limit: number } | { error: string } {
  const n = text.trim() === "" ? NaN : Number(text);
  if (!Number.isFinite(n) || n <= 0) return { error: "Enter a positive number." };
  const limit = Math.round(n * factorOf(unit, system));
  if (limit < MIN_BYTES_PER_SEC) return { error: `Minimum is ${writeInUnit(MIN_BYTES_PER_SEC, 1, system)} ${unitNames[system][0]}.` };
  return { limit };
}

export interface BandwidthCapInputProps {
  value: number | null;
  onChange: (value: number | null) => Promise<unknown>;
  disabled?: boolean;
  compact?: boolean;
}

export function BandwidthCapInput({ value, onChange, disabled = false, compact = false }: BandwidthCapInputProps) {
  const [system] = useUnitSystem();
  const [unit, setUnit] = useState<Unit>(value != null ? unitFor(value, system) : 2);
  const [text, setText] = useState(value != null ? writeInUnit(value, unitFor(value, system), system) : "");
  // What is typed when it is no valid limit.
  const [invalid, setInvalid] = useState<string | null>(null);
  const [remembered, setRemembered] = useState(value ?? defaultLimit(system));
  const fieldId = useId();
  const errorId = useId();

  useEffect(() => {
    if (value == null) return;
    const u = unitFor(value, system);
    setUnit(u);
    setText(writeInUnit(value, u, system));
    setRemembered(value);
  }, [value, system]);

  const sending = useMutation(onChange, {
    // The field goes back to the limit in force.
    onError: () => {
      if (value != null) {
        setUnit(unitFor(value, system));
        setText(writeInUnit(value, unitFor(value, system), system));
      }
    },
  });
  const busy = sending.busy;
  const error = invalid ?? (sending.error ? errorText(sending.error) : null);
  const send = (next: number | null) => {
    setInvalid(null);
    void sending.run(next);
  };

  const apply = (typed: string, inUnit: Unit) => {
    const parsed = parseLimit(typed, inUnit, system);
    sending.reset();
    if ("error" in parsed) return setInvalid(parsed.error);
    setInvalid(null);
    if (parsed.limit !== value) send(parsed.limit);
  };

  const toggle = (on: boolean) => {
    if (!on) return send(null);
    const u = unitFor(remembered, system);
    setUnit(u);
    setText(writeInUnit(remembered, u, system));
    send(remembered);
  };

  const limited = value != null;
  const fieldsOff = disabled || busy || !limited;
  const [small, large] = unitNames[system];
  return (
    <div className={mergeClasses("flex flex-col gap-1.5", compact && "items-end")}>
      <div className="flex items-center gap-3">
        <label className="flex items-center gap-2 text-[13px] font-semibold">
          <Checkbox checked={limited} disabled={disabled || busy} onCheckedChange={toggle} aria-label="Speed limit" />
          Speed limit
        </label>
        <div
          className={mergeClasses(
            "flex items-stretch overflow-hidden rounded-sm border bg-control",
            compact ? "h-[34px]" : "h-10",
            error ? "border-attention" : "border-line-control",
          )}
        >
          <input
            id={fieldId}
            type="text"
            inputMode="decimal"
            aria-label="Speed limit"
            aria-invalid={!!error}
            aria-describedby={error ? errorId : undefined}
            placeholder="Unlimited"
            value={text}
            disabled={fieldsOff}
            onChange={(e) => setText(e.target.value)}
            onBlur={() => limited && apply(text, unit)}
            onKeyDown={(e) => {
              if (e.key === "Enter") e.currentTarget.blur();
            }}
            className="w-[104px] bg-transparent px-2.5 font-mono text-[13px] text-white placeholder:text-text-label focus:outline-none disabled:opacity-50"
          />
          <select
            aria-label="Speed limit unit"
            value={unit}
            disabled={fieldsOff}
            onChange={(e) => {
              const next = Number(e.target.value) as Unit;
              setUnit(next);
              apply(text, next);
            }}
            className="w-[82px] border-l border-line-control bg-control px-2 text-[13px] text-white focus:outline-none disabled:opacity-50"
          >
            <option value={1}>{small}</option>
            <option value={2}>{large}</option>
          </select>
        </div>
        {busy && <Spinner size={16} />}
      </div>
      {error && (
        <p id={errorId} role="alert" className="flex items-center gap-1.5 text-[12px] text-attention-text">
          <CircleAlert aria-hidden="true" className="size-3.5 shrink-0" />
          {error}
        </p>
      )}
    </div>
  );
}

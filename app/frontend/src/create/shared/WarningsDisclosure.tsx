export function WarningsDisclosure({ warnings }: { warnings: string[] | null | undefined }) {
  if (!warnings || warnings.length === 0) return null;
  return (
    <details className="rounded-md border border-line-card bg-canvas px-3 py-2 text-[13px]">
      <summary className="cursor-pointer font-bold text-attention-text">
        {warnings.length === 1 ? "1 warning" : `${warnings.length} warnings`}
      </summary>
      <ul className="mt-2 flex flex-col gap-1">
        {warnings.map((w, i) => (
          <li key={i} className="font-mono text-[12px] text-text-secondary [overflow-wrap:anywhere]">
            {w}
          </li>
        ))}
      </ul>
    </details>
  );
}

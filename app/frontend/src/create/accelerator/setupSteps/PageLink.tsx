import type { ReactNode } from "react";
import { Button } from "../../../ui/button";
import { acceleratorApi, type AcceleratorPage } from "../acceleratorApi";

export const openPage = (what: AcceleratorPage) => void acceleratorApi.open(what).catch((e) => console.error("open", e));

export function PageLink({ what, children }: { what: AcceleratorPage; children: ReactNode }) {
  return (
    <Button variant="link" size="xs" className="h-auto px-0" onClick={() => openPage(what)}>
      {children}
    </Button>
  );
}

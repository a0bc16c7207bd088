import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";
import type { PendingApproval } from "../kpmTypes";
import type { ChooseRepository } from "./applyProjectChange";
import { ApproveSourcesDialog } from "./ApproveSourcesDialog";
import { ChooseRepositoryDialog } from "./ChooseRepositoryDialog";
import type { RequestApproval } from "./withApprovals";

interface Approvals {
  requestApproval: RequestApproval;
  chooseRepository: ChooseRepository;
}

const ApprovalContext = createContext<Approvals | null>(null);

interface Open<Q, A> {
  id: number;
  question: Q;
  settle: (answer: A) => void;
}

let nextQuestion = 1;

// At most one open question of a kind: asking again settles the open one
// with `refusal` first. Settling clears the question and so closes its dialog.
function useQuestion<Q, A>(refusal: A): [Open<Q, A> | null, (question: Q) => Promise<A>] {
  const [open, setOpen] = useState<Open<Q, A> | null>(null);
  const current = useRef<Open<Q, A> | null>(null);
  const ask = useCallback(
    (question: Q) =>
      new Promise<A>((resolve) => {
        current.current?.settle(refusal);
        const entry: Open<Q, A> = {
          id: nextQuestion++,
          question,
          settle: (answer) => {
            if (current.current !== entry) return;
            current.current = null;
            setOpen(null);
            resolve(answer);
          },
        };
        current.current = entry;
        setOpen(entry);
      }),
    [refusal],
  );
  return [open, ask];
}

// Wraps the whole creators' area: every page shares one approval dialog and
// one repository question.
export function ApprovalProvider({ children }: { children: ReactNode }) {
  const [approval, askApproval] = useQuestion<PendingApproval[], boolean>(false);
  const [choice, askChoice] = useQuestion<{ name: string; repositories: string[] }, string | null>(null);
  const chooseRepository = useCallback<ChooseRepository>((name, repositories) => askChoice({ name, repositories }), [askChoice]);
  const value = useMemo(() => ({ requestApproval: askApproval, chooseRepository }), [askApproval, chooseRepository]);
  return (
    <ApprovalContext.Provider value={value}>
      {children}
      {approval && <ApproveSourcesDialog key={approval.id} items={approval.question} onDecide={approval.settle} />}
      {choice && (
        <ChooseRepositoryDialog
          key={choice.id}
          name={choice.question.name}
          repositories={choice.question.repositories}
          onPick={choice.settle}
        />
      )}
    </ApprovalContext.Provider>
  );
}

export function useApproval(): RequestApproval {
  const ctx = useContext(ApprovalContext);
  if (!ctx) throw new Error("useApproval needs an ApprovalProvider");
  return ctx.requestApproval;
}

export function useChooseRepository(): ChooseRepository {
  const ctx = useContext(ApprovalContext);
  if (!ctx) throw new Error("useChooseRepository needs an ApprovalProvider");
  return ctx.chooseRepository;
}

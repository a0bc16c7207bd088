// A small copy button that says "Copied" while its marker is set.
import { Check, type LucideIcon } from "lucide-react";
import { Button, type ButtonVariant } from "../ui/button";

export interface CopyButtonProps {
  variant: ButtonVariant;
  done: boolean;
  onClick: () => void;
  icon: LucideIcon;
  label: string;
}

export function CopyButton({ variant, done, onClick, icon: Icon, label }: CopyButtonProps) {
  return (
    <Button variant={variant} size="xs" onClick={onClick}>
      {done ? <Check aria-hidden="true" /> : <Icon aria-hidden="true" />}
      {done ? "Copied" : label}
    </Button>
  );
}

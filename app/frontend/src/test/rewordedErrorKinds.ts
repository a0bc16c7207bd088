// The contract's failure words with every text re-worded: a classifier that
// still tells each failure apart under them reads its words from the
// contract alone. A test mocks the generated contract with them:
//   vi.mock("../api/generated/contract", async (original) =>
//     (await import("../test/rewordedErrorKinds")).rewordedContract(original));
import type * as Contract from "../api/generated/contract";

export const rewordedErrorKinds = {
  api_busy: "{} said {} [{}]",
  api_refused: "status {} {} - {}",
  api_unreachable: "The service API is out of reach -> {}",
  chat_not_set_up: ["NO_CHAT", "no chat here"],
  check_connection: "Mind the wire",
  context: "{} >> {}",
  kpm_answered: "got it",
  kpm_cancelled: "stopped by you",
  kpm_quiet: "still nothing",
  net_retrying: "{} - again in {} s",
  net_stalled: "silent for {} ms",
  net_unreached: "No way to the {} - {}; {}",
  network: ["No way to the {} - {}; {}", "silent for {} ms", "wire cut"],
  no_self_updates: "Self-updates are off",
} satisfies { [K in keyof typeof Contract.errorKinds]: string | readonly string[] };

export async function rewordedContract(importOriginal: () => Promise<typeof Contract>) {
  return { ...(await importOriginal()), errorKinds: rewordedErrorKinds };
}

// The launcher's commands chat asks for: joining a friend's instance and
// taking an incoming call. Each sends exactly the command's keys; the
// command's promise comes back unchanged.
import { invokeCommand } from "../api/bridge";

export const callsApi = {
  joinInstance: (instanceId: string, label?: string | null) => invokeCommand("join_instance", { instanceId, label: label ?? null }),
  answerCall: (callId: string) => invokeCommand("answer_call", { callId }),
  callTakeLink: () => invokeCommand("call_take_link"),
};

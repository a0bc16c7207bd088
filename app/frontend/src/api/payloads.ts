// Every event's payload is checked against the contract's shape of it where
// it arrives, before any handler sees it: a payload that does not read is
// dropped and logged, so no state, view or dialog is handed what the back end
// does not send.
import { payloadRecords, payloadShapes, type EventName } from "./generated/contract";
import { shapeFault } from "./shapes";

const isEventName = (event: string): event is EventName => Object.prototype.hasOwnProperty.call(payloadShapes, event);

// Whether the payload of `event` reads; an event the contract does not name
// is not the page's to judge and passes.
export function payloadReads(event: string, payload: unknown): boolean {
  if (!isEventName(event)) return true;
  const fault = shapeFault(payload, payloadShapes[event], payloadRecords);
  if (fault === null) return true;
  console.warn(`dropped a malformed ${event} event: ${fault}`);
  return false;
}

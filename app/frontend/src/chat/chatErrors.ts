// The texts shown for failed chat, social and invitation requests: the
// finer reason first, then the code, then the service's own message.
import { errorKinds } from "../api/errorKinds";
import type { ChatError } from "./chatRequest";

// No chat address is configured for this launcher: nothing failed to connect.
// The back end tells it by its code and message alone (a reason comes only
// from the service).
const notSetUp = "Chat is not set up for this launcher.";
const [notSetUpCode, notSetUpMessage] = errorKinds.chat_not_set_up;

const chatReasons: Record<string, string> = {
  CHAT_RATE_LIMITED: "You are sending messages too quickly. Wait a moment and try again.",
  CHAT_BODY_INVALID: "Messages must be between 1 and 2000 characters.",
  CHAT_FORBIDDEN: "You cannot send messages in this conversation.",
  SOCIAL_BLOCKED: "You cannot message this person.",
  DM_POLICY_REFUSED: "This person only accepts direct messages from certain people.",
  CHAT_DIRECT_SELF: "You cannot start a conversation with yourself.",
  SOCIAL_SELF: "That is your own username.",
  SOCIAL_ALREADY_FRIENDS: "You are already friends.",
  SOCIAL_LIMIT: "A friend or request limit has been reached.",
  SOCIAL_MESSAGE_INVALID: "The message can be at most 200 characters.",
  SOCIAL_REQUEST_STATE: "That request is no longer pending.",
  CHAT_SEQ_INVALID: "Could not load those messages.",
};

// A failure that trying again cannot mend: no chat service is configured.
export const isChatNotSetUp = (e: ChatError | null | undefined): boolean => !!e && e.code === notSetUpCode && e.message === notSetUpMessage;

const unreachable = "Tolmek is unreachable. Check your connection.";
const signedOutText = "You are signed out.";

const chatCodes: Record<string, string> = {
  NOT_FOUND: "Not found.",
  RATE_LIMITED: "Too many requests. Wait a moment and try again.",
  UNAVAILABLE: unreachable,
  UNAUTHENTICATED: signedOutText,
  NOT_SIGNED_IN: signedOutText,
};

const tooManyTries = "Too many tries. Wait a few minutes and try again.";

const inviteReasons: Record<string, string> = {
  INVITE_CODE_INVALID: "That code does not work. It may be mistyped, already used, revoked, or your own.",
  INVITE_ALREADY_HAS_ACCESS: "Your account already has access to Tolmek.",
  INVITE_ACCESS_REVOKED: "Your Tolmek access was removed by staff. Only staff can restore it, so an invite code will not work.",
  INVITE_REDEEM_RATE_LIMITED: tooManyTries,
  INVITE_REQUIRED: "You need an invite to use Tolmek.",
};

const inviteCodes: Record<string, string> = {
  RATE_LIMITED: tooManyTries,
  UNAVAILABLE: unreachable,
  UNAUTHENTICATED: signedOutText,
  NOT_SIGNED_IN: signedOutText,
};

const own = (table: Record<string, string>, key: string | null | undefined) =>
  key != null && Object.hasOwn(table, key) ? table[key] : undefined;

function textOf(error: ChatError, reasons: Record<string, string>, codes: Record<string, string>): string {
  if (isChatNotSetUp(error)) return notSetUp;
  return own(reasons, error.reason) ?? own(codes, error.code) ?? (error.message ? error.message : "Something went wrong.");
}

export const chatErrorText = (error: ChatError): string => textOf(error, chatReasons, chatCodes);
export const inviteErrorText = (error: ChatError): string => textOf(error, inviteReasons, inviteCodes);

// Refusals that sending the same message again cannot change.
const finalReasons = new Set(["CHAT_BODY_INVALID", "CHAT_FORBIDDEN", "SOCIAL_BLOCKED", "DM_POLICY_REFUSED", "CHAT_DIRECT_SELF"]);

export const chatRetryCanHelp = (error: ChatError): boolean =>
  !isChatNotSetUp(error) && !(error.reason !== null && finalReasons.has(error.reason)) && error.code !== "UNAUTHENTICATED";

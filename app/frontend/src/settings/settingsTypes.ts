// The records the settings view reads, as the back end writes them: the
// command contract's types under the names the page uses.
import type * as contract from "../api/generated/contract";

export type SessionChannelStatus = contract.SessionChannelStatus;
export type SignatureState = contract.SignatureState;
export type PeerIdentity = contract.PeerIdentity;
export type AccessGrant = contract.AccessGrant;
export type AllowedProject = contract.AllowedProject;
export type PeerAccessView = contract.PeerAccessView;

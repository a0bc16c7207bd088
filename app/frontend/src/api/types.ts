// The back end's records as the page reads them, under the names the page
// uses: each one the generated type of the command contract (snake-case keys
// kept as the back end writes them).
import type * as contract from "./generated/contract";

export type Json = contract.Json;
export type AppConfig = contract.ConfigView;
export type SessionSummary = contract.SessionSummary;
export type LoginStarted = contract.LoginPageState;
export type LoginFinished = contract.LoginFinished;
export type SessionChanged = contract.SessionChanged;
// The page clears the offered version once the update is installed or
// refused (latest_version undefined); the back end always writes it.
export type SelfUpdateStatus = Omit<contract.SelfUpdateStatus, "latest_version"> &
  Partial<Pick<contract.SelfUpdateStatus, "latest_version">>;
export type SelfUpdateProgress = contract.SelfUpdateProgress;
export type Profile = contract.Profile;
export type LibraryGame = contract.LibraryGame;
export type UpdateCheck = contract.UpdateCheck;
export type InstallOutcome = contract.InstallOutcome;
export type InstalledAppView = contract.InstalledAppView;
export type SettingsView = contract.SettingsView;
export type PeerAccessRequest = contract.AccessRequest;
export type PeerAccessOverview = contract.PeerAccessView;
export type ClientBranch = contract.ClientBranch;
export type ProfileChoice = contract.ProfileChoice;
export type GameExited = contract.GameExited;
export type ConnectivityStatus = contract.ConnectivityStatus;
export type ConnectivityThrottle = contract.ConnectivityThrottle;
export type LaunchOutcome = contract.LaunchOutcome;
export type LaunchRequest = contract.LaunchRequest;
// One mode's launch options as the page holds them: a view's
// (contract.LaunchOverrides), or the page's own edit, which sends null for
// a key it clears (contract.LaunchOverridesInput reads both).
export type LaunchOptions = Omit<contract.LaunchOverrides, "executable" | "working_dir"> &
  Pick<contract.LaunchOverridesInput, "executable" | "working_dir">;
export type LaunchOptionsView = contract.LaunchOptionsView;
export type CustomGame = contract.CustomGame;
export type CustomGameInput = contract.CustomGameInput;
export type EntitlementRedemption = contract.EntitlementRedemption;

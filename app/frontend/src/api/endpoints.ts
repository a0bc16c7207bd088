// The API endpoint choices of the sign-in settings menu.
import { buildSettings } from "../buildSettings";

export type EndpointChoice = "production" | "local" | "custom";

const trimSlashes = (url: string) => url.replace(/\/+$/, "");
export const withoutScheme = (url: string) => url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, "");

export function choiceOf(devAddress: string | null | undefined): EndpointChoice {
  if (!devAddress) return "production";
  return trimSlashes(devAddress) === trimSlashes(buildSettings.localApiBaseUrl) ? "local" : "custom";
}

// The address a choice stands for: none for production.
export function chosenAddress(choice: EndpointChoice, customText: string): string | null {
  if (choice === "production") return null;
  if (choice === "local") return buildSettings.localApiBaseUrl;
  const text = customText.trim();
  return text === "" ? null : text;
}

export function canSwitch(choice: EndpointChoice, customText: string, devAddress: string | null | undefined): boolean {
  if (choice === "custom" && customText.trim() === "") return false;
  return chosenAddress(choice, customText) !== (devAddress || null);
}

// "Production" unless the environment replaced the default address.
export function productionTitle(defaultApiBaseUrl: string | null | undefined): string {
  if (!defaultApiBaseUrl || trimSlashes(defaultApiBaseUrl) === trimSlashes(buildSettings.productionApiBaseUrl)) return "Production";
  return "Default (from environment)";
}

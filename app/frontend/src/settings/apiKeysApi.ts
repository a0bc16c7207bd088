import { invokeCommand } from "../api/bridge";
import type * as contract from "../api/generated/contract";

export type ApiKeyRecord = contract.ApiKeyView;
export type CreatedApiKey = contract.CreatedApiKey;
export type CliKeyStatus = contract.CliKeyStatus;

export const apiKeysApi = {
  list: () => invokeCommand("list_api_keys"),
  create: (name: string, scopes: string[], expiresAt: string | null) => invokeCommand("create_api_key", { name, scopes, expiresAt }),
  revoke: (id: string) => invokeCommand("revoke_api_key", { id }),
  storeForCli: (key: string) => invokeCommand("store_kpm_cli_key", { key }),
  cliStatus: () => invokeCommand("kpm_cli_key_status"),
};

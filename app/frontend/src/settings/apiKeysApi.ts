import { invoke } from "../api/bridge";

export interface ApiKeyRecord {
  id: string;
  name: string;
  prefix: string;
  scopes: string[];
  status: "active" | "revoked" | "expired";
  created_at: string | null;
  expires_at: string | null;
  last_used_at: string | null;
}

export interface CreatedApiKey {
  key: string;
  api_key: ApiKeyRecord;
}

export interface CliKeyStatus {
  stored: boolean;
  prefix: string | null;
}

export const apiKeysApi = {
  list: () => invoke<ApiKeyRecord[]>("list_api_keys"),
  create: (name: string, scopes: string[], expiresAt: string | null) =>
    invoke<CreatedApiKey>("create_api_key", { name, scopes, expiresAt }),
  revoke: (id: string) => invoke<ApiKeyRecord>("revoke_api_key", { id }),
  storeForCli: (key: string) => invoke<CliKeyStatus>("store_kpm_cli_key", { key }),
  cliStatus: () => invoke<CliKeyStatus>("kpm_cli_key_status"),
};

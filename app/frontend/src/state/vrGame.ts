// The VR game: the library entry whose id is the configured content game id.
// It alone gets the Steam and SteamVR integration, the patch notes, friends
// in game, the Create cards and its own icon.
import type { AppConfig } from "../api/types";
// Inlined as a data address: the sidebar and the downloads tiles show it
// without another asset file.
import vrGameIcon from "../assets/vr-game-icon.webp?inline";

// The back end's built-in content game id, used until `get_config` answers.
export const builtinVrGameId = "TolmekVr0Catalogue0Id";

export const vrGameId = (config: AppConfig | null | undefined): string => config?.content?.game_id ?? builtinVrGameId;

export const isVrGame = (id: string | null | undefined, config: AppConfig | null | undefined): boolean =>
  id != null && id === vrGameId(config);

// 512 x 512 WebP.
export { vrGameIcon };

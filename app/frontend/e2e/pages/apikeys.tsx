// The API keys card of the creator settings on the real back end, for a
// creator's profile.
import { createRoot } from "react-dom/client";
import "../../src/index.css";
import { ApiKeysSettings } from "../../src/settings/ApiKeysSettings";

const creator = { id: "u1", name: "Ada", username: "ada", picture: null, badges: [], tags: ["tk:creator"], staff: false, has_access: true };

createRoot(document.getElementById("root")!).render(
  <main className="p-6">
    <ApiKeysSettings profile={creator} signedIn />
  </main>,
);

import { describe, expect, it } from "vitest";
import { serviceErrorText } from "./serviceError";

describe("serviceErrorText", () => {
  it.each([
    ['400 Bad Request: {"errors":[{"message":"This code was already used","extensions":{"reason":"USED"}}]}', "This code was already used"],
    ['422 Unprocessable Entity: {"message":"Name is taken"}', "Name is taken"],
    ['409 Conflict: {"error":"A key with this name exists"}', "A key with this name exists"],
    // Nothing readable inside: the text stays whole.
    ['400 Bad Request: {"errors":[]}', '400 Bad Request: {"errors":[]}'],
    ['400 Bad Request: {"errors":[{"message":"cut sho', '400 Bad Request: {"errors":[{"message":"cut sho'],
    ["503 Service Unavailable: ", "503 Service Unavailable: "],
    ["Sign in to redeem a code.", "Sign in to redeem a code."],
    // A failed update check names its request, then the service's words.
    ['GET /v1/client/version: 502 Bad Gateway: {"error":"upstream is down"}', "GET /v1/client/version: upstream is down"],
  ])("%s", (given, shown) => {
    expect(serviceErrorText(given)).toBe(shown);
    expect(serviceErrorText(new Error(given))).toBe(shown);
  });
});

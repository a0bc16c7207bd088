import { describe, expect, it } from "vitest";
import { failureWords, serviceErrorText, updateCheckFailure } from "./serviceError";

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

describe("failureWords", () => {
  it.each([
    // The service went quiet before an install could start.
    [
      "fetch version manifest: Could not reach the launcher API: GET /v1/client/manifest: no data received for 30000 ms",
      "The Orvane service stopped answering. Check your internet connection, then try again.",
      true,
    ],
    [
      "Could not reach the launcher API: identity.me: Can't reach the service: it refused the connection. Check your connection or proxy (Couldn't connect to server)",
      "Couldn't reach the Orvane service: it refused the connection. Check your connection or proxy, then try again.",
      true,
    ],
    [
      "Could not reach the launcher API: GET /v1/client/library: Can't reach the service: its name could not be looked up. Check your connection",
      "Couldn't reach the Orvane service: its name could not be looked up. Check your connection, then try again.",
      true,
    ],
    [
      "Could not reach the launcher API: 503 Service Unavailable: down",
      "The Orvane service is having trouble right now (503 Service Unavailable). Try again in a few minutes.",
      true,
    ],
    [
      "Could not reach the launcher API: identity.me: busy (service_unavailable)",
      "The Orvane service is busy right now. Try again in a few minutes.",
      true,
    ],
    [
      'GET /v1/client/version: 502 Bad Gateway: {"error":"upstream is down"}',
      "The Orvane service is having trouble right now (502 Bad Gateway). It said: Upstream is down. Try again in a few minutes.",
      true,
    ],
    ['404 Not Found: {"error":"no version"}', "The Orvane service could not find what was asked for (no version).", false],
    [
      'fetch version manifest: 422 Unprocessable Entity: {"message":"Name is taken"}',
      "The Orvane service refused the request: Name is taken.",
      false,
    ],
    [
      "Could not reach the launcher API: something new",
      "Couldn't reach the Orvane service. Check your internet connection, then try again.",
      true,
    ],
    // Texts that are worded already stay as they are.
    ["The session is no longer valid", "The session is no longer valid", false],
    [
      "Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it.",
      "Couldn't replace a.pak (cdn error: 404 for x): the CDN refused to send it.",
      false,
    ],
    ["disk full", "disk full", false],
  ])("%s", (raw, text, retry) => {
    expect(failureWords(raw)).toEqual({ text, retry });
    expect(failureWords(new Error(raw))).toEqual({ text, retry });
  });

  it("an update check that finds no version on the channel says so and can be tried again", () => {
    expect(updateCheckFailure('404 Not Found: {"error":"no version"}')).toEqual({
      text: "No version of this game is offered on this channel yet. Check again later, or choose another channel.",
      retry: true,
    });
    expect(updateCheckFailure("offline")).toEqual({ text: "offline", retry: false });
  });
});

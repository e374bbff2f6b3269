import { test } from "node:test";
import assert from "node:assert/strict";

import {
  addressWords,
  APP_CONNECTIONS_OFF,
  APP_FORGOTTEN,
  APP_REVOKED,
  appActionWords,
  appConnectionsFailure,
  appConnectionsSetting,
  APPS_NONE,
  APPS_NOT_LISTED,
  APPS_NOT_READ,
  connectedApps,
  PLACEHOLDER_KEY_PREFIX,
  PLACEHOLDER_RANDOM_BYTES,
  placeholderApiKey,
} from "../../../ui/modules/agent/app-connections.js";

const TOKEN = "0f0e0d0c-0b0a-0908-0706-050403020100";

test("the placeholder key: a nine-character prefix and 24 base-36 digits from the random bytes", () => {
  assert.equal(PLACEHOLDER_KEY_PREFIX.length, 9);
  assert.equal(PLACEHOLDER_RANDOM_BYTES, 18);
  const counting = Uint8Array.from({ length: 18 }, (_, i) => i * 3);
  // 0, 3, 6 … 33: each byte is two base-36 digits; only the first 12 bytes fit in 24.
  assert.equal(placeholderApiKey(counting), `${PLACEHOLDER_KEY_PREFIX}000306090c0f0i0l0o0r0u0x`);
  const high = new Uint8Array(18).fill(255);
  assert.equal(placeholderApiKey(high), PLACEHOLDER_KEY_PREFIX + "73".repeat(12), "255 is 7·36 + 3");
  for (let seed = 0; seed < 50; seed += 1) {
    const bytes = Uint8Array.from({ length: 18 }, (_, i) => (seed * 37 + i * 101) % 256);
    const key = placeholderApiKey(bytes);
    assert.match(key, /^wfx-apps-[0-9a-z]{24}$/);
    assert.ok(key.length >= 16);
  }
  assert.throws(() => placeholderApiKey(new Uint8Array(11)), /too few random bytes/);
  assert.throws(() => placeholderApiKey([1, 2, 256, ...new Array(15).fill(0)]), /not a byte/);
});

test("the list from the status's apps, read defensively", () => {
  const row = { tokenId: TOKEN, appName: "notes-sync", scopes: ["jobs", "llm"], revoked: false };
  const cases = [
    ["no status yet", null, [], APPS_NOT_READ],
    ["the status lists no apps", { status: "ok" }, [], APPS_NOT_LISTED],
    ["an empty registry", { apps: { registryError: null, connected: [] } }, [], APPS_NONE],
    [
      "an unreadable registry",
      { apps: { registryError: "registry locked", connected: [] } },
      [],
      "connected apps: the daemon could not read its app registry: registry locked",
    ],
    [
      "a registry row",
      { apps: { registryError: null, connected: [row] } },
      [{ tokenId: TOKEN, name: "notes-sync", revoked: false, line: "notes-sync · token 0f0e0d0c… · scopes jobs, llm · connected" }],
      null,
    ],
    [
      "a bare list with a revoked row, a named state and a row without token id",
      {
        apps: [
          { ...row, revoked: true },
          { tokenId: TOKEN, declaredName: "cli", state: "idle", scopes: "jobs" },
          { name: "ghost" },
          "not a row",
        ],
      },
      [
        { tokenId: TOKEN, name: "notes-sync", revoked: true, line: "notes-sync · token 0f0e0d0c… · scopes jobs, llm · revoked" },
        { tokenId: TOKEN, name: "cli", revoked: false, line: "cli · token 0f0e0d0c… · no scopes named · idle" },
        { tokenId: null, name: "ghost", revoked: false, line: "ghost · no token id · no scopes named · connected" },
      ],
      null,
    ],
  ];
  for (const [name, status, rows, empty] of cases) {
    assert.deepEqual(connectedApps(status), { rows, empty }, name);
  }
});

test("Revoke and Forget outcomes, refusals and call errors", () => {
  const cases = [
    ["revoke", { status: "ok" }, APP_REVOKED],
    ["forget", { status: "ok" }, APP_FORGOTTEN],
    ["revoke", { status: "refused", code: "app_token_unknown" }, "the daemon refused (app_token_unknown)"],
    ["forget", { status: "error" }, "the daemon refused (error)"],
    ["forget", null, "the daemon refused (no code given)"],
  ];
  for (const [action, answer, words] of cases) assert.equal(appActionWords(action, answer), words);
  assert.equal(APP_REVOKED, "Revoked — that app's very next call is refused");
  assert.equal(APP_FORGOTTEN, "Forgotten — a fresh ask can happen if that key is presented again");
  assert.equal(appConnectionsFailure("the identifier is not a uuid"), "app connections: the identifier is not a uuid");
});

test("the address line: the base address with the key, or off for any failure", () => {
  const key = `${PLACEHOLDER_KEY_PREFIX}${"0".repeat(24)}`;
  assert.equal(
    addressWords({ status: "fulfilled", value: { url: "http://127.0.0.1:8080/v1" } }, key),
    `base URL: http://127.0.0.1:8080/v1 · API key: ${key} — a placeholder made for this window; ` +
      "an app that presents a new key waits for your approval",
  );
  const off = [
    { status: "rejected", reason: "app_connections_off" },
    { status: "rejected", reason: "the discovery document has no port" },
    { status: "fulfilled", value: {} },
    { status: "fulfilled", value: null },
  ];
  for (const settlement of off) assert.equal(addressWords(settlement, key), APP_CONNECTIONS_OFF);
  assert.equal(APP_CONNECTIONS_OFF, "base URL: App connections is off — turn it on above");
  assert.equal(appConnectionsSetting({ policy: { appConnections: true } }), true);
  assert.equal(appConnectionsSetting({ policy: { appConnections: "yes" } }), null);
  assert.equal(appConnectionsSetting(null), null);
});

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  identityFailureLine,
  identityInPool,
  identityLine,
  joinPanelShown,
  trustChip,
} from "../../../ui/modules/agent/identity.js";

const NOW = Date.parse("2025-03-01T12:00:00Z");

const SIGNED_IN = {
  status: "ok",
  identity: {
    nodeId: "3f2a9c1d-0000-4000-8000-00000000aaaa",
    poolId: "9b8c7d6e-1111-4000-8000-00000000bbbb",
    controlPlaneUrl: "https://hub.local:8443",
    custody: "development-file-0600-only",
    credentialExpiresAt: new Date(NOW + 3 * 86_400_000).toISOString(),
  },
};

const JOINED_SNAPSHOT = {
  platform: "Linux machine",
  identityPointerPresent: true,
  config: { joinedNodeId: "abcdef0123456789", poolId: "fedcba9876543210" },
  trust: { keyringPresent: false },
};

const FRESH_SNAPSHOT = { platform: "Linux machine", identityPointerPresent: false, config: null };

test("signed in: the daemon names the node", () => {
  assert.equal(
    identityLine(SIGNED_IN, JOINED_SNAPSHOT, "Linux machine", NOW),
    "Signed in as this device — node 3f2a9c1d… in pool 9b8c7d6e… · hub https://hub.local:8443 · " +
      "credential in a file under your Wendlefax folder that only your account can read " +
      "(expires in 3 d) · no password exists",
  );
});

test("signed in with a linked account", () => {
  const cases = [
    [{ linked: true, displayName: "Ada" }, " · named by account «Ada (unverified)»"],
    [{ linked: true }, " · named by account «unnamed (unverified)»"],
    [{ linked: true, displayName: "" }, " · named by account «unnamed (unverified)»"],
    [{ linked: false, displayName: "Ada" }, ""],
  ];
  for (const [account, suffix] of cases) {
    const status = { ...SIGNED_IN, identity: { ...SIGNED_IN.identity, account } };
    const line = identityLine(status, null, "Linux machine", NOW);
    assert.ok(line.endsWith(`no password exists${suffix}`), line);
  }
});

test("signed in with missing details says so rather than failing", () => {
  const status = { identity: { nodeId: "12345678abcdef" } };
  assert.equal(
    identityLine(status, null, "machine", NOW),
    "Signed in as this device — node 12345678… in pool ?… · hub ? · credential in platform custody " +
      "(expires unknown) · no password exists",
  );
});

test("joined with the daemon stopped names the platform's custody", () => {
  assert.equal(
    identityLine(null, JOINED_SNAPSHOT, "Linux machine", NOW),
    "Joined — this device's identity is in a file under your Wendlefax folder that only your " +
      "account can read (node abcdef01…, pool fedcba98…); the daemon is not running right now — " +
      "turn on autostart below or run the Activate tool · no password exists",
  );
  const emptyIds = { ...JOINED_SNAPSHOT, config: { joinedNodeId: "", poolId: null } };
  assert.match(identityLine({ identity: { nodeId: "" } }, emptyIds, "PC", NOW), /is in Windows Credential Manager \(node \?…, pool \?…\)/);
});

test("not joined, and not read yet", () => {
  assert.equal(
    identityLine(null, FRESH_SNAPSHOT, "Mac", NOW),
    "Not joined yet — paste a join code minted on your hub machine; the device credential that " +
      "results lives in your login keychain and is the permanent sign-in (no passwords, ever)",
  );
  assert.equal(identityLine(null, null, "machine", NOW), "checking this device's identity…");
  assert.equal(identityLine({ status: "refused" }, undefined, "machine", NOW), "checking this device's identity…");
});

test("a failed identity read", () => {
  assert.equal(identityFailureLine("app_identity_failed: disk gone"), "identity: app_identity_failed: disk gone");
  assert.equal(identityFailureLine(new Error("no bridge")), "identity: no bridge");
});

test("being in a pool decides the join panel", () => {
  const cases = [
    [SIGNED_IN, null, true],
    [null, JOINED_SNAPSHOT, true],
    [null, FRESH_SNAPSHOT, false],
    [{ identity: { nodeId: "" } }, FRESH_SNAPSHOT, false],
    [null, null, false],
  ];
  for (const [status, snapshot, inPool] of cases) {
    assert.equal(identityInPool(status, snapshot), inPool);
    assert.equal(joinPanelShown(status, snapshot), !inPool);
  }
});

test("the trust chip", () => {
  // The daemon stopped on a joined device: still contribute-capable.
  assert.equal(trustChip(null, JOINED_SNAPSHOT).chip, "contribute-capable");
  assert.match(trustChip(null, JOINED_SNAPSHOT).detail, /^ — holds the pool's work credential and no file keyring/);

  const keyringFromSnapshot = trustChip(SIGNED_IN, { ...JOINED_SNAPSHOT, trust: { keyringPresent: true } });
  assert.equal(keyringFromSnapshot.chip, "read-capable · contribute-capable");
  assert.match(keyringFromSnapshot.detail, /and the pool keyring; it can store/);

  const keyringFromDaemon = trustChip(
    { ...SIGNED_IN, seal: { keyring: { present: true, custody: "macos-system-keychain-process-identity" } } },
    null,
  );
  assert.equal(keyringFromDaemon.chip, "read-capable · contribute-capable");
  assert.equal(
    keyringFromDaemon.detail,
    " — holds the pool's work credential and the pool keyring (in the system keychain); it can " +
      "store for the pool and read the pool's sealed files. Approve another device from the " +
      "Pooled Storage panel after comparing its fingerprint.",
  );

  // A keyring pointer without a pool does not make a device read-capable.
  const notJoined = trustChip(null, { ...FRESH_SNAPSHOT, trust: { keyringPresent: true } });
  assert.deepEqual(notJoined, {
    chip: "not joined",
    detail: " — joining makes this device contribute-capable; file access is a separate, later grant.",
  });
});

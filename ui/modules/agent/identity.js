// The words of the "This device" card: how this device signs in to its pool and what it may
// do there. They combine the daemon's last status (read every 3 s) with this machine's
// identity snapshot (read every 30 s); either may be null before its first answer. Pure:
// the caller passes the readings, the platform word and, for tests, the clock.

import { custodyWords, platformVocabulary } from "../common/strings.js";
import { describeError, until } from "../common/wording.js";

export const IDENTITY_CHECKING = "checking this device's identity…";

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

// The first eight characters of an identifier, or "?" when there is none.
function shortId(id) {
  return isNonEmptyText(id) ? id.slice(0, 8) : "?";
}

function textOr(value, otherwise) {
  return isNonEmptyText(value) ? value : otherwise;
}

function statusNodeId(status) {
  const nodeId = status?.identity?.nodeId;
  return isNonEmptyText(nodeId) ? nodeId : null;
}

// This device is in a pool when the daemon names its node, or, with the daemon stopped,
// when a join or pool creation left this machine's identity pointer behind.
export function identityInPool(status, snapshot) {
  return statusNodeId(status) !== null || snapshot?.identityPointerPresent === true;
}

// The join panel shows only while this device is in no pool.
export function joinPanelShown(status, snapshot) {
  return !identityInPool(status, snapshot);
}

function accountSuffix(account) {
  if (account?.linked !== true) return "";
  return ` · named by account «${textOr(account.displayName, "unnamed")} (unverified)»`;
}

// The identity line, the first case that holds: signed in (the daemon names the node),
// joined with the daemon stopped, not joined yet, or still checking.
export function identityLine(status, snapshot, platformWord, now = Date.now()) {
  const platformCustody = custodyWords(platformVocabulary(platformWord).defaultCustodyLabel);
  const nodeId = statusNodeId(status);
  if (nodeId !== null) {
    const identity = status.identity;
    return (
      `Signed in as this device — node ${shortId(nodeId)}… in pool ` +
      `${shortId(identity.poolId)}… · hub ${textOr(identity.controlPlaneUrl, "?")} · ` +
      `credential in ${custodyWords(identity.custody)} ` +
      `(expires ${until(identity.credentialExpiresAt, now)}) · no password exists` +
      accountSuffix(identity.account)
    );
  }
  if (snapshot?.identityPointerPresent === true) {
    const config = snapshot.config;
    return (
      `Joined — this device's identity is in ${platformCustody} ` +
      `(node ${shortId(config?.joinedNodeId)}…, pool ${shortId(config?.poolId)}…); ` +
      "the daemon is not running right now — turn on autostart below or run the Activate " +
      "tool · no password exists"
    );
  }
  if (snapshot !== null && snapshot !== undefined) {
    return (
      "Not joined yet — paste a join code minted on your hub machine; the device credential " +
      `that results lives in ${platformCustody} and is the permanent sign-in (no passwords, ` +
      "ever)"
    );
  }
  return IDENTITY_CHECKING;
}

// What the identity line says when a current identity read fails.
export function identityFailureLine(error) {
  return `identity: ${describeError(error)}`;
}

// The trust chip and the detail beside it. The keyring counts as present when the daemon or
// the snapshot says so; where it is kept is named only when the daemon reports it.
export function trustChip(status, snapshot) {
  const keyring = status?.seal?.keyring;
  const keyringPresent = keyring?.present === true || snapshot?.trust?.keyringPresent === true;
  if (!identityInPool(status, snapshot)) {
    return {
      chip: "not joined",
      detail:
        " — joining makes this device contribute-capable; file access is a separate, later " +
        "grant.",
    };
  }
  if (keyringPresent) {
    const custody =
      keyring?.custody === undefined || keyring?.custody === null
        ? ""
        : ` (in ${custodyWords(keyring.custody)})`;
    return {
      chip: "read-capable · contribute-capable",
      detail:
        ` — holds the pool's work credential and the pool keyring${custody}; it can store for ` +
        "the pool and read the pool's sealed files. Approve another device from the Pooled " +
        "Storage panel after comparing its fingerprint.",
    };
  }
  return {
    chip: "contribute-capable",
    detail:
      " — holds the pool's work credential and no file keyring: it can store sealed chunks " +
      "for the pool and read none of them. Request keyring access in the Pooled Storage " +
      "panel (a device that holds the keyring approves after comparing the fingerprint), or " +
      "recover from two codes.",
  };
}

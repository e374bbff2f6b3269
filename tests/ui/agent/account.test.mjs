import { test } from "node:test";
import assert from "node:assert/strict";

import {
  ACCOUNT_PILL_LINKED,
  ACCOUNT_PILL_NOT_LINKED,
  ACCOUNT_PILL_UNAVAILABLE,
  accountFromStatus,
  accountReadFailure,
  accountStatusWords,
  copyWords,
  linkFailure,
  linkWords,
  RECOVERY_CODE_WORDS,
  recoveryFailure,
  recoveryWords,
} from "../../../ui/modules/agent/account.js";

const NOW = Date.parse("2025-01-01T12:00:00Z");

test("the pill and state line after a status read", () => {
  const cases = [
    ["daemon not connected", null, false, { pill: ACCOUNT_PILL_UNAVAILABLE, state: null }],
    [
      "linked, named",
      { identity: { account: { linked: true, displayName: "Ada" } } },
      true,
      { pill: ACCOUNT_PILL_LINKED, state: "linked to an account named «Ada» (unverified)" },
    ],
    ["linked, unnamed", { identity: { account: { linked: true } } }, true, { pill: "account: linked", state: "linked to an account" }],
    [
      "not linked",
      { identity: { account: { linked: false } } },
      true,
      { pill: "account: not linked", state: "not linked to an account — Link starts it with a passkey in your browser" },
    ],
    ["the status names no account", { identity: { nodeId: "n" } }, true, { pill: null, state: null }],
  ];
  for (const [name, status, connected, words] of cases) {
    assert.deepEqual(accountFromStatus(status, connected), words, name);
  }
});

test("the account read's answer in plain words; refusals shown with their code", () => {
  const cases = [
    [{ status: "refused", code: "not_joined" }, ACCOUNT_PILL_UNAVAILABLE, "account read refused (not_joined)"],
    [{ status: "error", code: "hub_unreachable", cause: "timed out" }, ACCOUNT_PILL_UNAVAILABLE, "account read error (hub_unreachable — timed out)"],
    [{ status: "weird" }, ACCOUNT_PILL_UNAVAILABLE, "account read refused (weird)"],
    [{ status: "ok", linked: true, displayName: "Ada" }, ACCOUNT_PILL_LINKED, "linked to an account named «Ada» (unverified)"],
    [{ status: "ok", account: { linked: false } }, ACCOUNT_PILL_NOT_LINKED, "not linked to an account — Link starts it with a passkey in your browser"],
    [{ status: "ok", account: { state: "signed-in" } }, "account: signed-in", "account state: signed-in"],
    [{ status: "ok", state: "x".repeat(25) }, null, `account state: ${"x".repeat(25)}`],
    [{ status: "ok" }, null, "the daemon answered without an account state"],
  ];
  for (const [answer, pill, state] of cases) {
    assert.deepEqual(accountStatusWords(answer), { pill, state }, JSON.stringify(answer));
  }
  assert.deepEqual(accountReadFailure("Command control_account_status not found"), {
    pill: ACCOUNT_PILL_UNAVAILABLE,
    state: "account: Command control_account_status not found",
  });
});

test("Link: the two sentences by whether the browser opened, and the refusals", () => {
  const in15 = "2025-01-01T12:15:00Z";
  assert.deepEqual(
    linkWords({ status: "ok", pageUrl: "https://acct.example/l/1", expiresAt: in15, opened: true }, NOW),
    {
      pageUrl: "https://acct.example/l/1",
      words:
        "your browser opened the account page — finish there with a passkey; the link expires in 15 min. If nothing opened, copy the link below.",
    },
  );
  assert.deepEqual(
    linkWords({ status: "ok", pageUrl: "https://acct.example/l/1", expiresAt: in15, opened: false }, NOW),
    {
      pageUrl: "https://acct.example/l/1",
      words:
        "your browser did not open — open this link in it yourself (expires in 15 min): the page creates a passkey and names you over this device",
    },
  );
  const expiries = [
    ["2025-01-01T11:00:00Z", "(expires now — it has already expired)"],
    [undefined, "(expires at a time the daemon did not give)"],
    ["soon", "(expires at a time the daemon did not give)"],
  ];
  for (const [expiresAt, part] of expiries) {
    assert.ok(linkWords({ status: "ok", pageUrl: "u", expiresAt }, NOW).words.includes(part), part);
  }
  assert.deepEqual(linkWords({ status: "refused", code: "not_joined", cause: "join first" }, NOW), {
    pageUrl: null,
    words: "link refused: not_joined — join first",
  });
  assert.deepEqual(linkWords({ status: "ok", opened: false }, NOW), {
    pageUrl: null,
    words: "link refused: the daemon gave no account page",
  });
  assert.equal(linkFailure("the daemon control socket is unreachable: gone"), "link refused: the daemon control socket is unreachable: gone");
});

test("Recovery code: shown once with its words, or refused", () => {
  assert.deepEqual(recoveryWords({ status: "ok", recoveryCode: "RC-1234-5678" }), {
    code: "RC-1234-5678",
    words: RECOVERY_CODE_WORDS,
  });
  assert.equal(
    RECOVERY_CODE_WORDS,
    "shown once — keep it with your other custody codes; it replaces the previous code from this moment and exists only for membership recovery at zero live devices (with a fresh passkey assertion). It is not a password.",
  );
  assert.deepEqual(recoveryWords({ status: "refused", code: "no_account" }), {
    code: null,
    words: "recovery code refused: no_account",
  });
  assert.deepEqual(recoveryWords({ status: "ok" }), {
    code: null,
    words: "recovery code refused: the daemon gave no code",
  });
  assert.equal(recoveryFailure("timed out"), "recovery code refused: timed out");
  assert.equal(copyWords({ status: "fulfilled" }), "copied");
  assert.equal(copyWords({ status: "rejected", reason: new Error("denied") }), "could not copy: denied");
});

import test from "node:test";
import assert from "node:assert/strict";

import {
  ADMITTED,
  REVOKED,
  actRefusalWords,
  ceilingPercent,
  guestActionWords,
  guestRow,
  guestsSplit,
  invitationArgs,
  mintedWords,
  readRefusalWords,
  servingReadView,
} from "../../../ui/modules/hub/guests.js";

const elsewhere = new Error(
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential",
);

test("an invitation always lives 900 s, sends all four flags and a trimmed label or null", () => {
  assert.deepEqual(invitationArgs({ serving: true }, "  Mira  "), {
    expiresInSeconds: 900,
    tiers: { wasmBatch: false, shardHosting: false, native: false, serving: true },
    label: "Mira",
  });
  assert.equal(invitationArgs({}, " \t ").label, null);
});

test("the minted outcome never carries the code", () => {
  const minted = mintedWords({ joinCode: "ZJ-SECRET", expiresAt: "2026-12-17T16:15:00Z" });
  assert.equal(minted.code, "ZJ-SECRET");
  assert.equal(
    minted.outcome,
    "minted — spent by one join, expires 2026-12-17T16:15:00Z; their device appears under Pending guests after they join",
  );
  assert.ok(!minted.outcome.includes("ZJ-SECRET"));
  assert.equal(mintedWords({}).code, "");
  assert.match(mintedWords({}).outcome, /expires in 15 minutes;/);
});

test("the operator-views refusal names where the view lives or where the act is done", () => {
  assert.equal(readRefusalWords(elsewhere, "atlas"),
    "This view lives on atlas, the machine that started your pool. Open Wendlefax there to see it.");
  assert.equal(actRefusalWords(elsewhere, null),
    "This is done on the machine that started your pool. Open Wendlefax there to do it.");
  assert.equal(actRefusalWords(new Error("the identifier is not a uuid"), "atlas"),
    "the identifier is not a uuid");
});

test("guests split into pending, admitted and revoked; another status changes nothing", () => {
  const split = guestsSplit({
    httpStatus: 200,
    body: {
      guests: [
        { nodeId: "a", pending: true, trustState: "pending" },
        { nodeId: "b", live: true, trustState: "admitted" },
        { nodeId: "c", trustState: "revoked" },
        { nodeId: "d", pending: true, trustState: "revoked" },
        "not a guest",
      ],
    },
  });
  assert.deepEqual(split.pending.map((g) => g.nodeId), ["a", "d"]);
  assert.deepEqual(split.admitted.map((g) => g.nodeId), ["b"]);
  assert.equal(split.outcome, "2 pending · 1 admitted · 1 revoked");
  assert.deepEqual(guestsSplit({ httpStatus: 403, body: { code: "x" } }), { problem: "the hub answered 403" });
  assert.equal(guestsSplit({ httpStatus: 200, body: {} }).outcome, "0 pending · 0 admitted · 0 revoked");
  assert.equal(guestsSplit(undefined).problem, "the hub answered ?");
});

test("guest rows name the label and device word, with the acts for their state", () => {
  assert.deepEqual(guestRow({ nodeId: "12345678-aaaa", pending: true }, true), {
    key: "a guest · device word 12345678",
    value: "waiting for your tap ",
    nodeId: "12345678-aaaa",
    admit: "Admit",
    revoke: "Refuse",
  });
  const admitted = guestRow(
    { nodeId: "n", deviceWord: "otter", guestProfile: { label: "Mira" }, live: false, trustState: "admitted" },
    false,
  );
  assert.equal(admitted.key, "Mira · device word otter");
  assert.equal(admitted.value, "not live · admitted ");
  assert.equal(admitted.admit, null);
  assert.equal(admitted.revoke, "Revoke");
  assert.equal(guestRow({}, false).nodeId, "");
  assert.equal(guestRow({ live: true }, false).value, "live · ? ");
});

test("acts and serving posts judge the hub's status", () => {
  assert.equal(guestActionWords("guest_admit", { httpStatus: 202 }), ADMITTED);
  assert.equal(guestActionWords("guest_revoke", { httpStatus: 202 }), REVOKED);
  assert.equal(guestActionWords("guest_admit", { httpStatus: 409, body: { code: "already" } }),
    "the hub answered 409 (already)");
  assert.equal(guestActionWords("guest_admit", { httpStatus: 500, body: null }), "the hub answered 500");
  assert.deepEqual(servingReadView({ httpStatus: 200, body: {} }), {
    problem: null, set: "host-owned", ceiling: 100, outcome: "in force: host-owned · ceiling 100%",
  });
  assert.equal(servingReadView({ httpStatus: 200, body: { servingSet: "consenting-guests", requestCeilingPercent: 40 } }).outcome,
    "in force: consenting-guests · ceiling 40%");
  assert.equal(servingReadView({ httpStatus: 404 }).problem, "the hub answered 404");
});

test("the ceiling field is a whole percent 1 through 100", () => {
  for (const bad of ["", "100.5", "0", "101", "-3", "1e2", "abc"]) assert.equal(ceilingPercent(bad), null, bad);
  assert.equal(ceilingPercent("1"), 1);
  assert.equal(ceilingPercent(" 100 "), 100);
});

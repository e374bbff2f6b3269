// The Lunderby card (Surface): its lines from the worker membership's daemon, credit amounts in
// millionths, the join's answers, and the card on the page's real markup — hidden in this build,
// its switch, first-run panel and join still working behind it.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  creditAmount, joinAnswer, LUNDERBY_WORDS as W, lunderbyLines, lunderbySwitchOn, savedWords,
} from "../../../ui/modules/memberships/lunderby.js";
import { LUNDERBY_IDS as IDS } from "../../../ui/modules/memberships/lunderby-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

test("credit amounts are millionths, shown without trailing zeros", () => {
  const cases = [
    [1_250_000, "1.25"], [3_000_000, "3"], [0, "0"], [1, "0.000001"], [12_345_678, "12.345678"],
    [-500_000, "-0.5"], ["5", "—"], [null, "—"], [Number.NaN, "—"],
  ];
  for (const [millionths, shown] of cases) assert.equal(creditAmount(millionths), shown, String(millionths));
});

test("the card's lines follow the membership and its daemon's report", () => {
  assert.deepEqual(lunderbyLines(false, null), { detail: W.notJoined, counter: "—", ledger: "—", note: null });
  assert.deepEqual(lunderbyLines(true, null), { detail: W.notAnswering, counter: "—", ledger: "—", note: null });
  const full = lunderbyLines(true, {
    membership: {
      offer: "ready",
      lease: { id: "as-1" },
      curatedSource: { status: "loaded", workloads: 3 },
      effectiveRails: { idleSeconds: 300, onlyOnAc: false },
      pool: { nodesOnline: 41, shardsVerifiedToday: 900 },
      credits: { shardsVerified: 12, banked: 1_250_000, unitName: "pebbles", terms: { banked: "Banked.", greenLight: "Green." } },
    },
  });
  assert.deepEqual(full, {
    detail: "computing a shard · 3 curated job kind(s) · idle 300s · any power",
    counter: "41 machines swimming · 900 shards verified today",
    ledger: "your machine has computed 12 shards · banked 1.25 pebbles",
    note: "Banked. Green.",
  });
  const sparse = lunderbyLines(true, { membership: { offer: "withheld", effectiveRails: { onlyOnAc: true }, credits: {} } });
  assert.deepEqual(sparse, {
    detail: "waiting — your pool holds the machine · no curated jobs yet · idle ?s · AC only",
    counter: W.counterUnpublished,
    ledger: "your machine has computed 0 shards · banked — credits",
    note: null,
  });
  assert.equal(lunderbySwitchOn(true, { policy: { enabled: true } }), true);
  assert.equal(lunderbySwitchOn(false, { policy: { enabled: true } }), false);
  assert.equal(lunderbySwitchOn(true, { policy: { enabled: "true" } }), false);
});

test("join answers and policy receipts are worded", () => {
  assert.deepEqual(joinAnswer({ status: "joined", nodeId: "n-9" }), { joined: true, words: "joined as n-9 — turning the switch on" });
  assert.deepEqual(joinAnswer({ status: "joined", nodeId: null }), { joined: true, words: "joined as a new node — turning the switch on" });
  assert.deepEqual(joinAnswer({ status: "not-open" }), { joined: false, words: W.notOpen });
  assert.deepEqual(joinAnswer({ status: "not-open", sentence: "Opens Monday." }), { joined: false, words: "Opens Monday." });
  assert.deepEqual(joinAnswer({ status: "not-open", sentence: 7 }), { joined: false, words: "7" });
  assert.equal(savedWords({}), W.saved);
  assert.equal(savedWords(null), W.saved);
  assert.equal(savedWords({ revision: "r2" }), '{"revision":"r2"}');
  assert.equal(savedWords({ long: "x".repeat(500) }).length, 400);
});

const WORKER = {
  id: "public", citizenship: "worker", label: "The Lunderby", hubUrl: "https://lunderby.example",
  socketPath: "/tmp/public.sock", stateRoot: "/tmp/public", joinedAt: "2026-12-01T00:00:00Z", reachable: true,
};
const WORKER_STATUS = {
  status: "ok",
  policy: { enabled: false, idleSeconds: 600, onlyOnAc: true, minBatteryPercent: 30, revision: "r-1" },
  policyTarget: { nodeId: "w-1", poolId: "lunderby", hubUrl: "https://lunderby.example" },
  membership: { offer: "ready", curatedSource: { status: "loaded", workloads: 2 } },
};

test("in this build the card is hidden; its switch opens the join panel, and a join turns Contribute on", async () => {
  let joined = false;
  const page = startOnMarkup({
    memberships_list: () => ({ memberships: joined ? [WORKER] : [] }),
    control_status_membership: WORKER_STATUS,
    public_pool_join: () => {
      joined = true;
      return { status: "joined", nodeId: "w-1", membershipId: "public" };
    },
    control_policy_write_membership: {},
  });
  await page.clock.flush();
  assert.equal(page.byId(IDS.card).hidden, true);
  assert.equal(page.text(IDS.detail), W.notJoined);

  const toggle = page.byId(IDS.toggle);
  await page.press(IDS.toggle);
  assert.equal(toggle.checked, false, "joining is its own act");
  assert.equal(page.byId(IDS.firstRun).hidden, false);
  assert.equal(page.text(IDS.rate), W.rate);
  assert.equal(toggle.disabled, true);

  await page.press(IDS.join);
  assert.equal(page.named("public_pool_join").length, 1);
  const writes = page.named("control_policy_write_membership");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.id, "public");
  assert.equal(writes[0].payload.policy.enabled, true);
  assert.equal(writes[0].payload.policy.idleSeconds, 600, "the worker's reported rails are kept");
  assert.equal(writes[0].payload.policy.expectedRevision, "r-1");
  assert.deepEqual(writes[0].payload.policy.expectedTarget, WORKER_STATUS.policyTarget);
  assert.equal(writes[0].payload.policy.updates, "auto");
  assert.equal(page.byId(IDS.firstRun).hidden, true);
  assert.equal(page.text(IDS.outcome), W.saved);
  assert.equal(page.text(IDS.detail), "ready · 2 curated job kind(s)");
});

test("a Lunderby that is not open says so and keeps the panel open", async () => {
  const page = startOnMarkup({
    memberships_list: { memberships: [] },
    public_pool_join: { status: "not-open", sentence: "The Lunderby opens next week." },
  });
  await page.clock.flush();
  const toggle = page.byId(IDS.toggle);
  await page.press(IDS.toggle);
  await page.press(IDS.join);
  assert.equal(page.text(IDS.outcome), "The Lunderby opens next week.");
  assert.equal(page.byId(IDS.firstRun).hidden, false);
  assert.equal(page.named("control_policy_write_membership").length, 0);
});

test("Join The Lunderby stays busy until the join has answered: a second tap starts nothing", async () => {
  let finish;
  const page = startOnMarkup({
    memberships_list: { memberships: [] },
    public_pool_join: () => new Promise((resolve) => { finish = resolve; }),
  });
  await page.clock.flush();
  await page.press(IDS.toggle);
  assert.equal(page.byId(IDS.join).disabled, false);
  await page.press(IDS.join);
  assert.equal(page.byId(IDS.join).disabled, true);
  await page.press(IDS.join);
  assert.equal(page.named("public_pool_join").length, 1, "one join for two taps");
  finish({ status: "not-open", sentence: "The Lunderby opens next week." });
  await page.clock.flush();
  assert.equal(page.text(IDS.outcome), "The Lunderby opens next week.");
  assert.equal(page.byId(IDS.join).disabled, false);
});

// The screen-approval layer's pure logic: the answers it accepts, its words, and both
// controllers against this build's placeholder answers and a working native side.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CANCELLED,
  INVALID_CARD,
  OUTCOME_UNKNOWN,
  UNAVAILABLE,
  acceptPrepared,
  acceptScreens,
  acceptShown,
  approvalWords,
  approveInput,
  createAvailabilityGate,
  createScreenApprovalController,
  createScreenJoinOfferController,
  joinWords,
  screenJoinQrPath,
} from "../../ui/modules/screen-approval.js";

const NOW = Date.parse("2026-03-01T09:00:00Z");
const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const ID2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
const allowance = { rateLimitPerMinute: 2, dailyJobBudget: 3, dailyCompletionTokenBudget: 500, lifetimeSeconds: 3600 };
const input = { ceremonyId: ID, code: "123456", allowance };
const unavailable = { kind: "unavailable", code: "unavailable" };
const iso = (ms) => new Date(ms).toISOString();

function recordingView() {
  const v = { outcome: "", list: null, listOutcome: "", card: null, approve: false, panel: false, code: null };
  return Object.assign(v, {
    setOutcome: (w) => { v.outcome = w; },
    setListOutcome: (w) => { v.listOutcome = w; },
    showList: (s) => { v.list = s; },
    openCard: (card, mode) => { v.card = { card, mode }; },
    closeCard: () => { v.card = null; },
    setApproveEnabled: (on) => { v.approve = on; },
    setPanelShown: (on) => { v.panel = on; },
    drawCode: (c) => { v.code = c; },
  });
}

function preparedAnswer(overrides = {}) {
  return {
    kind: "prepared",
    handle: "h-1",
    card: { ceremonyId: ID, code: "123456", allowance, label: "Kitchen tablet", poolName: "This device's home pool",
      expiresAt: iso(NOW + 300_000), preparedUntil: iso(NOW + 60_000), ...overrides },
  };
}

test("the words by code, with their fallbacks", () => {
  assert.equal(approvalWords("expired"), "This approval expired. Prepare it again before deciding.");
  assert.equal(approvalWords("nonsense"), UNAVAILABLE);
  assert.equal(approvalWords("nonsense", OUTCOME_UNKNOWN), OUTCOME_UNKNOWN);
  assert.equal(joinWords("refused"), "This device could not show a code just now. Try again in a minute.");
  assert.equal(joinWords("nonsense"), "Showing a code is unavailable on this device right now.");
});

test("the approve form reads bounded whole-number limits", () => {
  const fields = { requestId: ID.toUpperCase(), code: " 123456 ", rateLimitPerMinute: "2", dailyJobBudget: "3",
    dailyCompletionTokenBudget: "500", lifetimeSeconds: "3600" };
  assert.deepEqual(approveInput(fields), { ceremonyId: ID.toUpperCase(), code: "123456", allowance });
  for (const [key, value] of [["rateLimitPerMinute", "601"], ["dailyJobBudget", "03"], ["lifetimeSeconds", "2592001"],
    ["code", "12345"], ["requestId", "0f8fad5b-d9cb-969f-a165-70867728950e"]]) {
    assert.equal(approveInput({ ...fields, [key]: value }), null, key);
  }
});

test("a list is accepted only with at most 32 unique, well-formed screens", () => {
  const screen = (id) => ({ id, label: "Tablet", poolName: "This device's home pool", expiresAt: iso(NOW), revokedAt: null });
  assert.deepEqual(acceptScreens({ kind: "screens", screens: [screen(ID)] }), [screen(ID)]);
  assert.equal(acceptScreens(unavailable), null);
  assert.equal(acceptScreens({ kind: "screens", screens: [screen(ID), screen(ID)] }), null);
  const many = Array.from({ length: 33 }, (_, i) => screen(`${String(i).padStart(8, "0")}-d9cb-469f-a165-70867728950e`));
  assert.equal(acceptScreens({ kind: "screens", screens: many }), null);
  assert.equal(acceptScreens({ kind: "screens", screens: [{ ...screen(ID), label: "a\u0007" }] }), null);
});

test("a prepared card must repeat the input and keep its timing", () => {
  assert.ok(acceptPrepared(preparedAnswer(), input, NOW));
  assert.equal(acceptPrepared(preparedAnswer({ preparedUntil: iso(NOW + 61_000) }), input, NOW), null);
  assert.equal(acceptPrepared(preparedAnswer({ kind: "x" }), input, NOW), null);
  assert.equal(acceptPrepared(preparedAnswer({ code: "654321" }), input, NOW), null);
  assert.equal(acceptPrepared(preparedAnswer({ preparedUntil: iso(NOW - 1) }), input, NOW), null);
});

test("a shown code and its drawing", () => {
  const qr = { width: 21, modules: Array.from({ length: 441 }, (_, i) => i === 0 || i === 22) };
  const shown = { kind: "shown", offerId: ID, expiresAt: iso(NOW + 300_000), qr };
  assert.ok(acceptShown(shown, NOW));
  assert.equal(acceptShown({ ...shown, expiresAt: iso(NOW + 330_001) }, NOW), null);
  assert.equal(acceptShown({ ...shown, qr: { width: 22, modules: Array(484).fill(false) } }, NOW), null);
  assert.equal(screenJoinQrPath(qr, 4), "M4 4h1v1h-1zM5 5h1v1h-1z");
});

test("against this build's answers every path ends in a plain sentence", async () => {
  const view = recordingView();
  const calls = [];
  const bridge = {
    prepare: (i) => { calls.push("prepare"); return Promise.resolve(unavailable); },
    confirm: () => Promise.resolve({ kind: "refused", code: "unavailable" }),
    cancel: () => Promise.reject("unavailable"),
    list: () => Promise.resolve(unavailable),
  };
  const controller = createScreenApprovalController(view, bridge, { now: () => NOW });
  assert.equal(await controller.prepare(input), false);
  assert.equal(view.outcome, UNAVAILABLE);
  assert.equal(view.card, null);
  await controller.refresh();
  assert.deepEqual(view.list, []);
  assert.equal(view.listOutcome, UNAVAILABLE);
  assert.equal(controller.busy(), false);

  const joinView = recordingView();
  const join = createScreenJoinOfferController(joinView, {
    read: () => Promise.resolve(unavailable), show: () => Promise.resolve(unavailable), withdraw: () => Promise.resolve(unavailable),
  }, { now: () => NOW, randomId: () => ID });
  await join.probe();
  assert.equal(joinView.panel, false);
  await join.show();
  assert.equal(joinView.outcome, "Showing a code is unavailable on this device right now.");
});

test("a working side: review, confirm, an unknown outcome blocks later prepares", async () => {
  const view = recordingView();
  const cancelled = [];
  let confirmAnswer = { kind: "approved" };
  const bridge = {
    prepare: () => Promise.resolve(preparedAnswer()),
    confirm: () => Promise.resolve(confirmAnswer),
    cancel: (h) => { cancelled.push(h); return Promise.resolve({ kind: "cancelled" }); },
    list: () => Promise.resolve({ kind: "screens", screens: [] }),
  };
  const controller = createScreenApprovalController(view, bridge, { now: () => NOW });
  assert.equal(await controller.prepare(input), true);
  assert.equal(view.card.mode, "approve");
  assert.equal(view.approve, true);
  assert.equal(controller.busy(), true);
  await controller.confirm();
  assert.equal(view.outcome, "Screen approved. Its claim and later requests remain subject to the allowance and expiry.");
  assert.equal(view.card, null);

  // Cancel sends the held handle once.
  assert.equal(await controller.prepare(input), true);
  await controller.cancel();
  assert.deepEqual(cancelled, ["h-1"]);
  assert.equal(view.outcome, CANCELLED);

  // An invalid card is cancelled at once.
  bridge.prepare = () => Promise.resolve(preparedAnswer({ preparedUntil: iso(NOW + 61_000) }));
  assert.equal(await controller.prepare(input), false);
  await Promise.resolve();
  assert.equal(view.outcome, INVALID_CARD);

  bridge.prepare = () => Promise.resolve(preparedAnswer());
  confirmAnswer = { kind: "refused", code: "mystery" };
  assert.equal(await controller.prepare(input), true);
  await controller.confirm();
  assert.equal(view.outcome, OUTCOME_UNKNOWN);
  assert.equal(await controller.prepare(input), false);
});

test("the availability gate counts only true and drops overtaken answers", async () => {
  const seen = [];
  let answers = [];
  const gate = createAvailabilityGate(() => answers.shift(), (ready) => seen.push(ready));
  let release;
  answers = [new Promise((r) => { release = r; }), Promise.resolve(false)];
  const first = gate.check();
  await gate.check();
  release(true);
  await first;
  assert.deepEqual(seen, [false]);
  answers = [Promise.resolve("true")];
  await gate.check();
  answers = [Promise.reject("unknown command")];
  await gate.check();
  answers = [Promise.resolve(true)];
  await gate.check();
  assert.deepEqual(seen, [false, false, false, true]);
  gate.stop();
  answers = [Promise.resolve(true)];
  assert.equal(await gate.check(), false);
  assert.deepEqual(seen, [false, false, false, true, false]);
});

// The screen-approval layer's pure logic: the answers it accepts, its words, and both
// controllers against this build's placeholder answers and a working native side, with the
// card's and the code's timers on a manual clock.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CANCELLED,
  EXPIRED,
  INVALID_CARD,
  OUTCOME_UNKNOWN,
  REMOVAL_CHANGED,
  REMOVAL_REFUSED,
  RENEWAL_CHANGED,
  STOPPED,
  UNAVAILABLE,
  acceptOfferState,
  acceptPrepared,
  acceptRemoval,
  acceptRenewal,
  acceptScreens,
  acceptShown,
  approvalWords,
  approveInput,
  clockTime,
  countdownWords,
  createAvailabilityGate,
  createScreenApprovalController,
  createScreenJoinOfferController,
  joinWords,
  renewalInput,
  screenJoinQrPath,
  screenStatus,
} from "../../../ui/modules/grants/screen-approval.js";
import { JOIN } from "../../../ui/modules/grants/screen-join-offer.js";
import { createFakeClock, deferred } from "../support/fake-clock.mjs";

const NOW = Date.parse("2026-03-01T09:00:00Z");
const ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const ID2 = "1f8fad5b-d9cb-469f-a165-70867728950e";
const OFFER = "2f8fad5b-d9cb-469f-a165-70867728950e";
const REQ = "3f8fad5b-d9cb-469f-a165-70867728950e";
const allowance = { rateLimitPerMinute: 2, dailyJobBudget: 3, dailyCompletionTokenBudget: 500, lifetimeSeconds: 3600 };
const input = { ceremonyId: ID, code: "123456", allowance };
const unavailable = { kind: "unavailable", code: "unavailable" };
const iso = (ms) => new Date(ms).toISOString();
const POOL = "This device's home pool";
const screen = (id, extra = {}) => ({ id, label: "Kitchen tablet", poolName: POOL, expiresAt: iso(NOW + 86_400_000), revokedAt: null, ...extra });

function recordingView() {
  const v = {
    outcome: "", outcomes: [], list: null, listOutcome: "", card: null, approve: false, selected: undefined,
    panel: false, code: null, countdown: "", request: null, digitsCleared: 0,
  };
  return Object.assign(v, {
    setOutcome: (w) => { v.outcome = w; v.outcomes.push(w); },
    setListOutcome: (w) => { v.listOutcome = w; },
    showList: (s) => { v.list = s; },
    openCard: (opened) => { v.card = opened; },
    closeCard: () => { v.card = null; },
    setApproveEnabled: (on) => { v.approve = on; },
    renewalSelected: (s) => { v.selected = s; },
    setPanelShown: (on) => { v.panel = on; },
    drawCode: (c) => { v.code = c; },
    setCountdown: (w) => { v.countdown = w; },
    showRequest: (w) => { v.request = w; },
    clearDigits: () => { v.digitsCleared += 1; },
  });
}

function preparedAnswer(overrides = {}, now = NOW) {
  return {
    kind: "prepared",
    handle: "h-1",
    card: { ceremonyId: ID, code: "123456", allowance, label: "Kitchen tablet", poolName: POOL,
      expiresAt: iso(now + 300_000), preparedUntil: iso(now + 60_000), ...overrides },
  };
}

function renewalAnswer(overrides = {}, now = NOW) {
  return {
    kind: "prepared",
    handle: "h-renew",
    card: { kind: "renewal", predecessorId: ID, ceremonyId: ID2, code: "654321", allowance: { ...allowance },
      label: "Kitchen tablet", poolName: POOL, predecessorExpiresAt: screen(ID).expiresAt,
      expiresAt: iso(now + 300_000), preparedUntil: iso(now + 60_000), ...overrides },
  };
}

function removalAnswer(overrides = {}, now = NOW) {
  return {
    kind: "prepared",
    handle: "h-remove",
    card: { credentialId: ID, label: "Kitchen tablet", poolName: POOL, expiresAt: screen(ID).expiresAt,
      preparedUntil: iso(now + 60_000), ...overrides },
  };
}

// A working native side: every call recorded; answers by name, changeable between calls.
function workingBridge(answers = {}) {
  const calls = [];
  const table = {
    prepare: preparedAnswer(),
    prepareRenew: renewalAnswer(),
    prepareRevoke: removalAnswer(),
    confirm: { kind: "approved" },
    cancel: { kind: "cancelled" },
    list: { kind: "screens", screens: [screen(ID)] },
    ...answers,
  };
  const bridge = {};
  for (const name of ["prepare", "prepareRenew", "prepareRevoke", "confirm", "cancel", "list"]) {
    bridge[name] = (arg) => {
      calls.push([name, arg]);
      const answer = typeof table[name] === "function" ? table[name](arg) : table[name];
      if (typeof answer?.then === "function") return answer;
      return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(structuredClone(answer));
    };
  }
  return { bridge, calls, table, named: (name) => calls.filter(([n]) => n === name).map(([, a]) => a) };
}

function controllerOn(answers = {}) {
  const clock = createFakeClock(NOW);
  const view = recordingView();
  const side = workingBridge(answers);
  const controller = createScreenApprovalController(view, side.bridge, clock.env);
  return { clock, view, side, controller };
}

test("the words by code, with their fallbacks", () => {
  assert.equal(approvalWords("expired"), "This approval expired. Prepare it again before deciding.");
  assert.equal(approvalWords("stopped"), STOPPED);
  assert.equal(approvalWords("nonsense"), UNAVAILABLE);
  assert.equal(approvalWords(undefined), UNAVAILABLE);
  assert.equal(approvalWords("toString"), UNAVAILABLE);
  assert.equal(approvalWords("nonsense", OUTCOME_UNKNOWN), OUTCOME_UNKNOWN);
  assert.equal(joinWords("refused"), "This device could not show a code just now. Try again in a minute.");
  assert.equal(joinWords("outcome_unknown"), "The code may not have been made. Show a new code: making one retires any earlier code.");
  assert.equal(joinWords("nonsense"), "Showing a code is unavailable on this device right now.");
});

test("the approve form reads bounded whole-number limits", () => {
  const fields = { requestId: ID.toUpperCase(), code: " 123456 ", rateLimitPerMinute: "2", dailyJobBudget: "3",
    dailyCompletionTokenBudget: "500", lifetimeSeconds: "3600" };
  assert.deepEqual(approveInput(fields), { ceremonyId: ID.toUpperCase(), code: "123456", allowance });
  // A version 8 request is a fine request to approve.
  assert.ok(approveInput({ ...fields, requestId: "0f8fad5b-d9cb-869f-a165-70867728950e" }));
  for (const [key, value] of [["rateLimitPerMinute", "601"], ["dailyJobBudget", "03"], ["lifetimeSeconds", "2592001"],
    ["dailyCompletionTokenBudget", "1000000001"], ["rateLimitPerMinute", "0"], ["dailyJobBudget", "1.5"],
    ["code", "12345"], ["code", "１２３４５６"], ["requestId", "0f8fad5b-d9cb-969f-a165-70867728950e"],
    ["requestId", "0f8fad5b-d9cb-469f-c165-70867728950e"]]) {
    assert.equal(approveInput({ ...fields, [key]: value }), null, `${key} ${value}`);
  }
  assert.ok(approveInput({ ...fields, rateLimitPerMinute: "600", dailyJobBudget: "10000",
    dailyCompletionTokenBudget: "1000000000", lifetimeSeconds: "2592000" }));
});

test("the renewal form wants a fresh lower-case request of version 1 to 5", () => {
  const fields = { requestId: ID2, code: "654321", rateLimitPerMinute: "2", dailyJobBudget: "3",
    dailyCompletionTokenBudget: "500", lifetimeSeconds: "3600" };
  assert.deepEqual(renewalInput(ID, fields), { predecessorId: ID, ceremonyId: ID2, code: "654321", allowance });
  assert.equal(renewalInput(null, fields), null, "no screen selected");
  assert.equal(renewalInput(ID, { ...fields, requestId: ID }), null, "the same identifier");
  assert.equal(renewalInput(ID, { ...fields, requestId: ID2.toUpperCase() }), null, "upper case");
  assert.equal(renewalInput(ID, { ...fields, requestId: "1f8fad5b-d9cb-869f-a165-70867728950e" }), null, "version 8");
  assert.equal(renewalInput(ID, { ...fields, lifetimeSeconds: "" }), null, "no starting values");
});

test("a list is accepted only with at most 32 unique, well-formed screens", () => {
  assert.deepEqual(acceptScreens({ kind: "screens", screens: [screen(ID)] }), [screen(ID)]);
  assert.deepEqual(acceptScreens({ kind: "screens", screens: [] }), []);
  const many = Array.from({ length: 33 }, (_, i) => screen(`${String(i).padStart(8, "0")}-d9cb-469f-a165-70867728950e`));
  assert.equal(acceptScreens({ kind: "screens", screens: many.slice(0, 32) }).length, 32);
  for (const [why, answer] of [
    ["the placeholder", unavailable],
    ["not an object", "screens"],
    ["33 screens", { kind: "screens", screens: many }],
    ["the same id twice", { kind: "screens", screens: [screen(ID), screen(ID)] }],
    ["an upper-case id", { kind: "screens", screens: [screen(ID.toUpperCase())] }],
    ["a control character", { kind: "screens", screens: [screen(ID, { label: "a\u0007" })] }],
    ["a delete character", { kind: "screens", screens: [screen(ID, { label: "a\u007f" })] }],
    ["an empty label", { kind: "screens", screens: [screen(ID, { label: "" })] }],
    ["a long label", { kind: "screens", screens: [screen(ID, { label: "x".repeat(121) })] }],
    ["another pool", { kind: "screens", screens: [screen(ID, { poolName: "Another pool" })] }],
    ["no expiry", { kind: "screens", screens: [screen(ID, { expiresAt: "soon" })] }],
    ["a removal without a date", { kind: "screens", screens: [screen(ID, { revokedAt: "yes" })] }],
    ["a missing removal", { kind: "screens", screens: [screen(ID, { revokedAt: undefined })] }],
  ]) {
    assert.equal(acceptScreens(answer), null, why);
  }
  assert.equal(screenStatus(screen(ID), NOW), `Expires ${screen(ID).expiresAt}`);
  assert.equal(screenStatus(screen(ID, { expiresAt: iso(NOW - 1) }), NOW), `Expired · ${iso(NOW - 1)}`);
  assert.equal(screenStatus(screen(ID, { revokedAt: iso(NOW) }), NOW), `Removed · expiry ${screen(ID).expiresAt}`);
});

test("a prepared card must repeat the input and keep its timing", () => {
  assert.ok(acceptPrepared(preparedAnswer(), input, NOW));
  assert.ok(acceptPrepared(preparedAnswer({ preparedUntil: iso(NOW + 60_500) }), input, NOW));
  for (const [why, answer] of [
    ["61 s ahead", preparedAnswer({ preparedUntil: iso(NOW + 61_000) })],
    ["a kind", preparedAnswer({ kind: "x" })],
    ["other digits", preparedAnswer({ code: "654321" })],
    ["another request", preparedAnswer({ ceremonyId: ID2 })],
    ["another limit", preparedAnswer({ allowance: { ...allowance, dailyJobBudget: 4 } })],
    ["already past", preparedAnswer({ preparedUntil: iso(NOW - 1) })],
    ["after the request's expiry", preparedAnswer({ expiresAt: iso(NOW + 30_000) })],
    ["no date", preparedAnswer({ preparedUntil: "later" })],
    ["an empty label", preparedAnswer({ label: "" })],
    ["a control in the pool", preparedAnswer({ poolName: "a\nb" })],
    ["no handle", { ...preparedAnswer(), handle: "" }],
    ["a long handle", { ...preparedAnswer(), handle: "h".repeat(201) }],
  ]) {
    assert.equal(acceptPrepared(answer, input, NOW), null, why);
  }
});

test("a renewal card has exactly its keys and repeats the input and the listed screen", () => {
  const renewInput = { predecessorId: ID, ceremonyId: ID2, code: "654321", allowance };
  assert.ok(acceptRenewal(renewalAnswer(), renewInput, screen(ID), NOW));
  const extra = renewalAnswer();
  extra.card.note = "x";
  const missing = renewalAnswer();
  delete missing.card.kind;
  for (const [why, answer] of [
    ["an undeclared key", extra],
    ["no kind", missing],
    ["another kind", renewalAnswer({ kind: "approval" })],
    ["a fifth limit", renewalAnswer({ allowance: { ...allowance, extra: 1 } })],
    ["a limit out of range", renewalAnswer({ allowance: { ...allowance, rateLimitPerMinute: 601 } })],
    ["another label", renewalAnswer({ label: "Hall tablet" })],
    ["another predecessor expiry", renewalAnswer({ predecessorExpiresAt: iso(NOW) })],
    ["another predecessor", renewalAnswer({ predecessorId: ID2 })],
    ["a request already expired", renewalAnswer({ expiresAt: iso(NOW), preparedUntil: iso(NOW) })],
    ["61 s ahead", renewalAnswer({ preparedUntil: iso(NOW + 61_000) })],
  ]) {
    assert.equal(acceptRenewal(answer, renewInput, screen(ID), NOW), null, why);
  }
});

test("a removal card repeats the listed screen and this device's home pool", () => {
  assert.ok(acceptRemoval(removalAnswer(), screen(ID), NOW));
  for (const [why, answer] of [
    ["another credential", removalAnswer({ credentialId: ID2 })],
    ["another label", removalAnswer({ label: "Hall tablet" })],
    ["another expiry", removalAnswer({ expiresAt: iso(NOW + 1_000_000) })],
    ["another pool", removalAnswer({ poolName: "Other pool" })],
    ["61 s ahead", removalAnswer({ preparedUntil: iso(NOW + 61_000) })],
  ]) {
    assert.equal(acceptRemoval(answer, screen(ID), NOW), null, why);
  }
});

test("a shown code, its drawing and its countdown", () => {
  const qr = { width: 21, modules: Array.from({ length: 441 }, (_, i) => i === 0 || i === 22) };
  const shown = { kind: "shown", offerId: OFFER, expiresAt: iso(NOW + 300_000), qr };
  assert.ok(acceptShown(shown, NOW));
  assert.ok(acceptShown({ ...shown, expiresAt: iso(NOW + 330_000) }, NOW));
  for (const [why, answer] of [
    ["more than 330 s ahead", { ...shown, expiresAt: iso(NOW + 330_001) }],
    ["already expired", { ...shown, expiresAt: iso(NOW) }],
    ["width 22", { ...shown, qr: { width: 22, modules: Array(484).fill(false) } }],
    ["width 181", { ...shown, qr: { width: 181, modules: Array(181 * 181).fill(false) } }],
    ["too few modules", { ...shown, qr: { width: 21, modules: Array(440).fill(false) } }],
    ["a module not a boolean", { ...shown, qr: { width: 21, modules: Array(441).fill(0) } }],
    ["an upper-case offer", { ...shown, offerId: OFFER.toUpperCase() }],
  ]) {
    assert.equal(acceptShown(answer, NOW), null, why);
  }
  assert.equal(screenJoinQrPath(qr, 4), "M4 4h1v1h-1zM5 5h1v1h-1z");
  assert.equal(countdownWords(300_000), "Works once, for 5:00 more.");
  assert.equal(countdownWords(61_200), "Works once, for 1:02 more.");
  assert.equal(clockTime("not a date"), "just now");
  assert.match(clockTime(iso(NOW)), /^\d\d:\d\d$/);
});

test("an offer's state is taken only for the code shown, and a scan names its request", () => {
  const offer = (extra) => ({ kind: "state", offer: { offerId: OFFER, state: "open", expiresAt: iso(NOW), scannedAt: null,
    requestExpiresAt: null, joinedAt: null, deviceLabel: null, requestId: null, ...extra } });
  assert.equal(acceptOfferState(offer(), OFFER).state, "open");
  const scanned = { state: "scanned", scannedAt: iso(NOW), requestExpiresAt: iso(NOW + 1), deviceLabel: "Quest", requestId: REQ };
  assert.equal(acceptOfferState(offer(scanned), OFFER).requestId, REQ);
  for (const [why, answer] of [
    ["another offer", offer({ offerId: ID })],
    ["an unknown state", offer({ state: "waiting" })],
    ["a long date", offer({ expiresAt: "x".repeat(41) })],
    ["a scan without its request", offer({ ...scanned, requestId: null })],
    ["a scan without its label", offer({ ...scanned, deviceLabel: null })],
    ["a label with a control", offer({ ...scanned, deviceLabel: "a\u0007" })],
    ["a request of version 8", offer({ ...scanned, requestId: "3f8fad5b-d9cb-869f-a165-70867728950e" })],
    ["the placeholder", unavailable],
  ]) {
    assert.equal(acceptOfferState(answer, OFFER), null, why);
  }
});

test("against this build's answers every path ends in a plain sentence", async () => {
  const { view, controller, side } = controllerOn({
    prepare: unavailable, prepareRenew: unavailable, prepareRevoke: unavailable, list: unavailable,
    confirm: { kind: "refused", code: "unavailable" }, cancel: new Error("unavailable"),
  });
  assert.equal(await controller.prepare(input), false);
  assert.equal(view.outcome, UNAVAILABLE);
  assert.equal(view.card, null);
  await controller.refresh();
  assert.deepEqual(view.list, []);
  assert.equal(view.listOutcome, UNAVAILABLE);
  assert.equal(controller.busy(), false);
  assert.deepEqual(side.named("cancel"), []);

  const joinView = recordingView();
  const join = createScreenJoinOfferController(joinView, {
    read: () => Promise.resolve(unavailable), show: () => Promise.resolve(unavailable), withdraw: () => Promise.resolve(unavailable),
  }, { now: () => NOW, randomId: () => ID });
  await join.probe();
  assert.equal(joinView.panel, false);
  await join.show();
  assert.equal(joinView.outcome, "Showing a code is unavailable on this device right now.");
  assert.equal(join.busy(), false);
});

test("approve: review, confirm, cancel once, and an invalid card is cancelled", async () => {
  const { view, controller, side } = controllerOn();
  assert.equal(await controller.prepare(input), true);
  assert.equal(view.outcomes[0], "Preparing a one-use screen approval card…");
  assert.equal(view.card.mode, "approve");
  assert.deepEqual(side.named("prepare"), [input]);
  assert.equal(view.approve, true);
  assert.equal(controller.busy(), true);
  await controller.confirm();
  assert.deepEqual(side.named("confirm"), ["h-1"]);
  assert.equal(view.outcome, "Screen approved. Its claim and later requests remain subject to the allowance and expiry.");
  assert.equal(view.card, null);
  assert.equal(controller.busy(), false);
  // The handle went with the confirm: a second press sends nothing.
  await controller.confirm();
  assert.equal(side.named("confirm").length, 1);

  // Cancel sends the held handle once.
  assert.equal(await controller.prepare(input), true);
  await controller.cancel();
  await controller.cancel();
  assert.deepEqual(side.named("cancel"), ["h-1"]);
  assert.equal(view.outcome, CANCELLED);

  // An invalid card is cancelled at once.
  side.table.prepare = preparedAnswer({ preparedUntil: iso(NOW + 61_000) });
  side.table.prepare.handle = "h-bad";
  assert.equal(await controller.prepare(input), false);
  await controller.cancel();
  assert.deepEqual(side.named("cancel"), ["h-1", "h-bad"]);
  assert.equal(view.outcome, INVALID_CARD);
  assert.equal(view.card, null);

  // A bad input is refused before anything is asked.
  assert.equal(await controller.prepare({ ...input, code: "12345" }), false);
  assert.equal(view.outcome, "Enter a request ID, six digits and bounded allowance.");
  assert.equal(side.named("prepare").length, 3);
});

test("every prepare answer kind through the acceptance rules", async () => {
  for (const [why, answer, words] of [
    ["refused", { kind: "refused", code: "refused" }, "This approval was refused. Refresh the request before trying again."],
    ["expired", { kind: "refused", code: "expired" }, EXPIRED],
    ["stopped", { kind: "refused", code: "stopped" }, STOPPED],
    ["outcome unknown", { kind: "unavailable", code: "outcome_unknown" }, OUTCOME_UNKNOWN],
    ["an unknown code", { kind: "refused", code: "mystery" }, UNAVAILABLE],
    ["nothing", null, UNAVAILABLE],
    ["a rejection", new Error("lost"), UNAVAILABLE],
    ["a card with a kind", preparedAnswer({ kind: "renewal" }), INVALID_CARD],
  ]) {
    const { view, controller } = controllerOn({ prepare: answer });
    assert.equal(await controller.prepare(input), false, why);
    assert.equal(view.outcome, words, why);
    assert.equal(view.card, null, why);
    assert.equal(controller.busy(), false, why);
  }
});

test("every confirm answer kind, and an unknown outcome blocks every later prepare", async () => {
  for (const [why, answer, words, blocks] of [
    ["approved", { kind: "approved" }, "Screen approved. Its claim and later requests remain subject to the allowance and expiry.", false],
    ["refused", { kind: "refused", code: "refused" }, "This approval was refused. Refresh the request before trying again.", false],
    ["the placeholder", { kind: "refused", code: "unavailable" }, UNAVAILABLE, false],
    ["expired", { kind: "refused", code: "expired" }, EXPIRED, false],
    ["outcome unknown", { kind: "refused", code: "outcome_unknown" }, OUTCOME_UNKNOWN, true],
    ["an unknown code", { kind: "refused", code: "mystery" }, OUTCOME_UNKNOWN, true],
    ["a rejection", new Error("lost"), OUTCOME_UNKNOWN, true],
  ]) {
    const { view, controller, side } = controllerOn({ confirm: answer });
    assert.equal(await controller.prepare(input), true, why);
    await controller.confirm();
    assert.equal(view.outcome, words, why);
    assert.equal(view.card, null, why);
    assert.equal(await controller.prepare(input), !blocks, why);
    assert.equal(side.named("prepare").length, blocks ? 1 : 2, why);
  }
});

test("closing the card while a confirm is in flight leaves the outcome unresolved", async () => {
  const answer = deferred();
  const { view, controller, side } = controllerOn({ confirm: () => answer.promise });
  assert.equal(await controller.prepare(input), true);
  const confirming = controller.confirm();
  assert.equal(view.outcome, "Sending this one-use approval…");
  assert.equal(view.approve, false);
  controller.cancel();
  assert.equal(view.outcome, OUTCOME_UNKNOWN);
  answer.resolve({ kind: "approved" });
  await confirming;
  assert.equal(view.outcome, OUTCOME_UNKNOWN);
  assert.deepEqual(side.named("cancel"), [], "the handle went with the confirm");
  assert.equal(await controller.prepare(input), false);
});

test("a late prepare answer after a close is dropped and its handle cancelled", async () => {
  const answer = deferred();
  const { clock, view, controller, side } = controllerOn({ prepare: () => answer.promise });
  const preparing = controller.prepare(input);
  assert.equal(controller.busy(), true);
  await clock.flush();
  assert.equal(side.named("prepare").length, 1);
  controller.cancel();
  assert.equal(view.outcome, CANCELLED);
  answer.resolve(preparedAnswer());
  assert.equal(await preparing, false);
  await controller.cancel();
  assert.equal(view.card, null);
  assert.deepEqual(side.named("cancel"), ["h-1"]);
});

test("a cancellation that fails blocks every later prepare", async () => {
  const { view, controller, side } = controllerOn({ cancel: new Error("unavailable") });
  assert.equal(await controller.prepare(input), true);
  await controller.cancel();
  assert.equal(view.outcome, UNAVAILABLE);
  assert.equal(await controller.prepare(input), false);
  assert.equal(side.named("prepare").length, 1);
});

test("the card closes itself when its prepared-until passes", async () => {
  const { clock, view, controller, side } = controllerOn({ prepare: () => preparedAnswer({ preparedUntil: iso(clock.now + 30_000) }, clock.now) });
  assert.equal(await controller.prepare(input), true);
  await clock.advance(29_999);
  assert.notEqual(view.card, null);
  await clock.advance(1);
  assert.equal(view.card, null);
  assert.equal(view.outcome, EXPIRED);
  assert.deepEqual(side.named("cancel"), ["h-1"]);
  assert.equal(clock.pending, 0);
  // A confirmed card leaves no timer behind.
  assert.equal(await controller.prepare(input), true);
  await controller.confirm();
  assert.equal(clock.pending, 0);
});

test("renewal: only the selected, unremoved screen, and the card must repeat it", async () => {
  const renewInput = { predecessorId: ID, ceremonyId: ID2, code: "654321", allowance };
  const { view, controller, side } = controllerOn({
    list: { kind: "screens", screens: [screen(ID), screen(ID2, { label: "Old phone", revokedAt: iso(NOW - 5) })] },
  });
  assert.equal(await controller.prepareRenew(renewInput), false, "nothing selected");
  assert.equal(view.outcome, "Select an unremoved screen, then enter its fresh request ID, six digits and new limits.");
  await controller.refresh();
  assert.equal(view.list.length, 2);
  assert.equal(controller.selectRenewal(ID2), false, "a removed screen");
  assert.equal(controller.selectRenewal(ID), true);
  assert.equal(view.selected.id, ID);
  assert.equal(await controller.prepareRenew({ ...renewInput, ceremonyId: ID }), false, "the same request");
  assert.equal(side.named("prepareRenew").length, 0);

  side.table.prepareRenew = renewalAnswer({ label: "Hall tablet" });
  assert.equal(await controller.prepareRenew(renewInput), false);
  assert.equal(view.outcome, RENEWAL_CHANGED);
  await controller.cancel();
  assert.deepEqual(side.named("cancel"), ["h-renew"]);

  side.table.prepareRenew = renewalAnswer();
  assert.equal(await controller.prepareRenew(renewInput), true);
  assert.deepEqual(side.named("prepareRenew").at(-1), { action: "renew", ...renewInput });
  assert.deepEqual(view.outcomes.slice(-2), ["Preparing a one-use renewal card…", ""], "said, then cleared by the open card");
  assert.equal(view.card.mode, "renew");
  await controller.confirm();
  assert.equal(view.outcomes.find((w) => w.startsWith("Sending")), "Sending this one-use renewal approval…");
  assert.equal(view.outcome, "Renewal approved. The screen must claim the new credential; the old one is replaced only at claim.");
  assert.equal(side.named("list").length, 2, "the list is read again after a renewal");
});

test("removal: refused, changed and confirmed", async () => {
  const { view, controller, side } = controllerOn({
    list: { kind: "screens", screens: [screen(ID), screen(ID2, { expiresAt: iso(NOW - 1) })] },
    prepareRevoke: { kind: "refused", code: "refused" },
  });
  await controller.refresh();
  assert.equal(await controller.prepareRevoke(ID2), false, "an expired screen");
  assert.equal(side.named("prepareRevoke").length, 0);
  assert.equal(await controller.prepareRevoke(ID), false);
  assert.deepEqual(side.named("prepareRevoke"), [{ credentialId: ID }]);
  assert.equal(view.outcome, REMOVAL_REFUSED);

  side.table.prepareRevoke = { kind: "refused", code: "expired" };
  assert.equal(await controller.prepareRevoke(ID), false);
  assert.equal(view.outcome, EXPIRED);

  side.table.prepareRevoke = removalAnswer({ poolName: "Other pool" });
  assert.equal(await controller.prepareRevoke(ID), false);
  assert.equal(view.outcome, REMOVAL_CHANGED);

  side.table.prepareRevoke = removalAnswer();
  assert.equal(await controller.prepareRevoke(ID), true);
  assert.equal(view.outcomes.includes("Preparing a one-use removal card…"), true);
  assert.equal(view.card.mode, "revoke");
  side.table.confirm = { kind: "refused", code: "refused" };
  await controller.confirm();
  assert.equal(view.outcome, REMOVAL_REFUSED);

  side.table.confirm = { kind: "approved" };
  assert.equal(await controller.prepareRevoke(ID), true);
  await controller.confirm();
  assert.equal(view.outcome, "Screen removed. Its next request will be refused.");
  assert.equal(side.named("list").length, 2);
});

test("the list drops overtaken answers and is never read while a card shows", async () => {
  const first = deferred();
  const { view, controller, side } = controllerOn({ list: [] });
  side.table.list = () => first.promise;
  const older = controller.refresh();
  assert.equal(view.listOutcome, "Loading named screens…");
  side.table.list = { kind: "screens", screens: [] };
  await controller.refresh();
  first.resolve({ kind: "screens", screens: [screen(ID)] });
  await older;
  assert.deepEqual(view.list, []);
  assert.equal(view.listOutcome, "No named screens in this home pool.");

  assert.equal(await controller.prepare(input), true);
  await controller.refresh();
  assert.equal(side.named("list").length, 2);
});

test("a stopped controller says so and starts nothing", async () => {
  const { view, controller, side } = controllerOn();
  assert.equal(await controller.prepare(input), true);
  controller.stop();
  assert.equal(view.card, null);
  assert.equal(view.outcome, STOPPED);
  await controller.cancel();
  assert.deepEqual(side.named("cancel"), ["h-1"]);
  assert.equal(await controller.prepare(input), false);
});

// The join offer against a scripted side on a manual clock.
function joinOn({ show, read, withdraw = { kind: "withdrawn" }, visible = () => true, review = () => null } = {}) {
  const clock = createFakeClock(NOW);
  const view = recordingView();
  const calls = [];
  const answer = (value, arg) => {
    const v = typeof value === "function" ? value(arg) : value;
    return v instanceof Error ? Promise.reject(v.message) : Promise.resolve(v);
  };
  const side = { show, read, withdraw };
  const bridge = {
    show: () => { calls.push(["show"]); return answer(side.show); },
    read: (id) => { calls.push(["read", id]); return answer(side.read, id); },
    withdraw: (id) => { calls.push(["withdraw", id]); return answer(side.withdraw, id); },
  };
  const reviews = [];
  const join = createScreenJoinOfferController(view, bridge, {
    ...clock.env, visible, randomId: () => ID,
    review: (r) => { reviews.push(r); return review(r); },
  });
  return { clock, view, calls, side, join, reviews, named: (n) => calls.filter(([c]) => c === n) };
}

const qr21 = { width: 21, modules: Array.from({ length: 441 }, (_, i) => i % 3 === 0) };
const shownAt = (now) => ({ kind: "shown", offerId: OFFER, expiresAt: iso(now + 300_000), qr: qr21 });
const stateOf = (state, extra = {}) => ({ kind: "state", offer: { offerId: OFFER, state, expiresAt: iso(NOW + 300_000),
  scannedAt: null, requestExpiresAt: null, joinedAt: null, deviceLabel: null, requestId: null, ...extra } });
const scannedState = stateOf("scanned", { scannedAt: iso(NOW + 3_000), requestExpiresAt: iso(NOW + 300_000), deviceLabel: "Quest 3", requestId: REQ });

test("the probe shows the panel only for a hub that refuses an unknown code", async () => {
  for (const [answer, shown] of [
    [{ kind: "refused", code: "refused" }, true],
    [{ kind: "refused", code: "unavailable" }, false],
    [unavailable, false],
    [new Error("no such command"), false],
  ]) {
    const { view, join, named } = joinOn({ read: answer });
    await join.probe();
    assert.equal(view.panel, shown, JSON.stringify(answer));
    assert.deepEqual(named("read"), [["read", ID]]);
  }
  // A newer probe drops an older one's answer.
  const slow = deferred();
  const { view, join, side } = joinOn({ read: () => slow.promise });
  const older = join.probe();
  side.read = unavailable;
  await join.probe();
  slow.resolve({ kind: "refused", code: "refused" });
  await older;
  assert.equal(view.panel, false);
});

test("a shown code counts down, is read every two seconds and fails closed at its end", async () => {
  const t = joinOn({ read: stateOf("open") });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  assert.equal(t.view.outcomes[0], "Making a code…");
  assert.equal(t.view.outcome, "Code shown. Scan it with the phone or headset; it works once.");
  assert.equal(t.view.code.width, 21);
  assert.equal(t.view.countdown, "Works once, for 5:00 more.");
  assert.equal(t.join.busy(), true);
  await t.clock.advance(1_000);
  assert.equal(t.view.countdown, "Works once, for 4:59 more.");
  await t.clock.advance(1_000);
  assert.equal(t.named("read").length, 1);
  await t.clock.advance(10_000);
  assert.equal(t.named("read").length, 6);
  // The display runs out: the code hides first, then one more reading decides.
  await t.clock.advance(286_000);
  assert.equal(t.view.countdown, "Works once, for 0:02 more.");
  t.side.read = stateOf("expired");
  await t.clock.advance(2_000);
  assert.equal(t.view.code, null);
  assert.equal(t.view.outcomes.includes(JOIN.checking), true);
  assert.equal(t.view.outcome, "The code expired before anything scanned it. Show a new code to try again.");
  assert.equal(t.join.busy(), false);
  assert.equal(t.clock.pending, 0);
});

test("a reading slower than the poll is waited for, so its scan shows", async () => {
  const slow = deferred();
  const t = joinOn({ read: () => slow.promise });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  await t.clock.advance(2_000);
  assert.equal(t.named("read").length, 1);
  await t.clock.advance(6_000);
  assert.equal(t.named("read").length, 1, "a reading was sent over the one not answered yet");
  slow.resolve(scannedState);
  await t.clock.flush();
  assert.equal(t.view.outcome, JOIN.scannedFirst);
  assert.equal(t.view.code, null);
  // The poll goes on once it was answered.
  t.side.read = scannedState;
  await t.clock.advance(2_000);
  assert.equal(t.named("read").length, 2);
});

test("a code whose display failed closed is never shown again", async () => {
  const t = joinOn({ read: stateOf("open") });
  t.side.show = () => ({ ...shownAt(t.clock.now), expiresAt: iso(t.clock.now + 3_000) });
  await t.join.show();
  await t.clock.advance(3_000);
  assert.equal(t.view.code, null);
  assert.equal(t.view.outcome, JOIN.expired);
  assert.deepEqual(t.named("withdraw"), [["withdraw", OFFER]]);
});

test("every show answer kind", async () => {
  for (const [why, answer, words, withdrawn] of [
    ["refused", { kind: "refused", code: "refused" }, "This device could not show a code just now. Try again in a minute.", false],
    ["stopped", { kind: "unavailable", code: "stopped" }, "This machine is stopped. Showing a code is unavailable.", false],
    ["a rejection", new Error("lost"), "The code may not have been made. Show a new code: making one retires any earlier code.", false],
    ["a strange kind", { kind: "mystery", code: "refused" }, "Showing a code is unavailable on this device right now.", false],
    ["too far ahead", { ...shownAt(NOW), expiresAt: iso(NOW + 330_001) }, "Showing a code is unavailable on this device right now.", true],
    ["width 22", { ...shownAt(NOW), qr: { width: 22, modules: Array(484).fill(false) } }, "Showing a code is unavailable on this device right now.", true],
  ]) {
    const t = joinOn({ show: answer, read: stateOf("open") });
    await t.join.show();
    assert.equal(t.view.outcome, words, why);
    assert.equal(t.view.code, null, why);
    assert.deepEqual(t.named("withdraw"), withdrawn ? [["withdraw", OFFER]] : [], why);
    assert.equal(t.join.busy(), false, why);
  }
});

test("a scan shows the request form; the digits go to the review", async () => {
  const t = joinOn({ read: scannedState });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  await t.clock.advance(2_000);
  assert.equal(t.view.code, null);
  assert.equal(t.view.countdown, "");
  assert.match(t.view.request, /^A device calling itself “\u2068Quest 3\u2069” wants to join your home pool — this network, \d\d:\d\d\. To let it in, type the six digits it shows, then review and allow it\.$/);
  assert.equal(t.view.outcome, "Your code was scanned. Nothing has been allowed yet.");
  // A later reading of "open" does not undo the scan.
  t.side.read = stateOf("open");
  await t.clock.advance(2_000);
  assert.notEqual(t.view.request, null);
  assert.equal(t.join.allow("12345"), false);
  assert.equal(t.view.outcome, "Type the six digits the phone or headset shows.");
  assert.equal(t.join.allow(" 654321 "), true);
  assert.deepEqual(t.reviews, [{ requestId: REQ, code: "654321" }]);
  assert.equal(t.view.digitsCleared, 1);
  assert.equal(t.view.outcome, "Review the request, then approve it or cancel.");
  // The device joins.
  t.side.read = stateOf("joined", { joinedAt: iso(NOW + 9_000), deviceLabel: "Quest 3", requestId: REQ });
  await t.clock.advance(2_000);
  assert.match(t.view.outcome, /^“\u2068Quest 3\u2069” joined at \d\d:\d\d\. Remove it under Named screens at any time\.$/);
  assert.equal(t.view.request, null);
  assert.equal(t.clock.pending, 0);
});

test("a review that cannot start says why", async () => {
  const t = joinOn({ read: scannedState, review: () => "Another review is open. Finish it, then try again." });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  await t.clock.advance(2_000);
  assert.equal(t.join.allow("654321"), false);
  assert.equal(t.view.outcome, "Another review is open. Finish it, then try again.");
  assert.equal(t.view.digitsCleared, 0);
});

test("every reading after a scan, and the words of each end", async () => {
  for (const [why, answer, words] of [
    ["expired after a scan", stateOf("expired"), "The request expired before it was allowed. Show a new code to try again."],
    ["cancelled", stateOf("cancelled"), "Code withdrawn. It can no longer be used."],
    ["burned", stateOf("burned"), "That code can no longer be used: too many wrong tries, or its request could not be opened. Show a new code."],
    ["gone from the pool", { kind: "refused", code: "refused" }, "Your pool no longer has that code, so it cannot be used. Show a new code to try again."],
    ["joined without a label", stateOf("joined", { joinedAt: "garbled" }), "“\u2068Quest 3\u2069” joined at just now. Remove it under Named screens at any time."],
  ]) {
    const t = joinOn({ read: scannedState });
    t.side.show = () => shownAt(t.clock.now);
    await t.join.show();
    await t.clock.advance(2_000);
    t.side.read = answer;
    await t.clock.advance(2_000);
    assert.equal(t.view.outcome, words, why);
    assert.equal(t.join.busy(), false, why);
  }
  // A reading that fails while the code is live changes nothing.
  const t = joinOn({ read: new Error("lost") });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  await t.clock.advance(4_000);
  assert.equal(t.join.shown(), true);
});

test("withdrawing: by the button, Not my device, off screen, unconfirmed, stop and page close", async () => {
  for (const [why, act, answer, words] of [
    ["cancel code", (j) => j.withdraw(), { kind: "withdrawn" }, "Code withdrawn. It can no longer be used."],
    ["unconfirmed", (j) => j.withdraw(), unavailable, "The code is hidden, but withdrawing it was not confirmed. It stops working on its own within three minutes."],
    ["rejected", (j) => j.withdraw(), new Error("lost"), "The code is hidden, but withdrawing it was not confirmed. It stops working on its own within three minutes."],
    ["the entry hid", (j) => j.leave(), { kind: "withdrawn" }, "Code withdrawn when this page closed. Show a new code when ready."],
    ["stopped", (j) => j.stop(), { kind: "withdrawn" }, "This machine is stopped. Showing a code is unavailable."],
  ]) {
    const t = joinOn({ read: stateOf("open"), withdraw: answer });
    t.side.show = () => shownAt(t.clock.now);
    await t.join.show();
    await act(t.join);
    await t.clock.flush();
    assert.equal(t.view.code, null, why);
    assert.equal(t.view.outcome, words, why);
    assert.deepEqual(t.named("withdraw"), [["withdraw", OFFER]], why);
    assert.equal(t.clock.pending, 0, why);
  }
  // Not my device, after a scan.
  const t = joinOn({ read: scannedState });
  t.side.show = () => shownAt(t.clock.now);
  await t.join.show();
  await t.clock.advance(2_000);
  await t.join.notMine();
  assert.equal(t.view.outcome, "Withdrawn. That device was not let in; its request ends on its own within five minutes.");
  assert.equal(t.view.request, null);
  // The panel left the screen: the next second withdraws the code.
  let onScreen = true;
  const u = joinOn({ read: stateOf("open"), visible: () => onScreen });
  u.side.show = () => shownAt(u.clock.now);
  await u.join.show();
  onScreen = false;
  await u.clock.advance(1_000);
  assert.equal(u.view.outcome, "Code withdrawn: it was no longer on screen. Show a new code when ready.");
  // Page close sends the withdrawal without waiting and leaves nothing running.
  const never = deferred();
  const v = joinOn({ read: stateOf("open"), withdraw: () => never.promise });
  v.side.show = () => shownAt(v.clock.now);
  await v.join.show();
  v.join.destroy();
  assert.deepEqual(v.named("withdraw"), [["withdraw", OFFER]]);
  assert.equal(v.clock.pending, 0);
  await v.join.show();
  assert.equal(v.named("show").length, 1);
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
  answers = [Promise.resolve(1)];
  await gate.check();
  answers = [Promise.resolve(true)];
  await gate.check();
  assert.equal(gate.ready, true);
  assert.deepEqual(seen, [false, false, false, false, true]);
  gate.notReady();
  assert.equal(gate.ready, false);
  gate.stop();
  answers = [Promise.resolve(true)];
  assert.equal(await gate.check(), false);
  assert.deepEqual(seen, [false, false, false, false, true, false, false]);
});

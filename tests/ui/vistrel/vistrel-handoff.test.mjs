// The handoff panel's logic: the decoders' edge cases, the failure sentences, and the
// controller's state machine reconciling the owner's view with the native view through a
// prepare, an approval, an upload and the single-use ticket.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  createHandoffController,
  decodeNativeStatus,
  decodeOwnerStatus,
  decodeQr,
  decodeReceipt,
  failureText,
  handoffErrorCode,
  qrLayout,
} from "../../../ui/modules/vistrel/vistrel-handoff.js";

const DEVICE = "5b0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";
const REQUEST = "0c0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";
const TOKEN = "1d0e7c1e-8a7d-4f3e-9c2b-0d1e2f3a4b5c";
const CARD = `sha256:${"b".repeat(64)}`;
const LINK = `http://127.0.0.1:9/v1/vistrel/handoff/${REQUEST}#vistrel-handoff=${"T".repeat(43)}`;

const review = (over = {}) => ({
  schemaVersion: "zelph.vistrel-handoff-review/1", status: "review-required", requestId: REQUEST, appTokenId: TOKEN,
  fileSha256: `sha256:${"a".repeat(64)}`, sizeBytes: 10, mime: "video/mp4", sourceClock: {},
  destinationDeviceId: DEVICE, destinationLabel: "Owner headset", threadId: DEVICE, gatewayOrigin: "http://127.0.0.1:9",
  gatewayPlaintext: true, uploadTtlSeconds: 600, ticketTtlSeconds: 120, leaseTtlSeconds: 1800, policyPreview: {},
  rendered: "Send the video to the headset.", cardSha256: CARD, ...over,
});
const owner = (status, { requestId = REQUEST, withReview = false, nextOffset = null } = {}) => ({
  schemaVersion: "zelph.agent-control/1", status: "ok",
  destinations: [{ deviceId: DEVICE, label: "Owner headset" }],
  operation: { schemaVersion: "zelph.vistrel-handoff-status/1", status, requestId, nextOffset, totalBytes: 10 },
  review: withReview ? review() : null, handoff: null, messageStatus: null,
});
const qr = { width: 21, modules: Array.from({ length: 441 }, (_, i) => i % 3 === 0) };
const ticketView = () => ({
  schemaVersion: "zelph.vistrel-handoff-native/1", status: "ticket-ready", requestId: REQUEST, messageStatus: "queued",
  handoff: { schemaVersion: "zelph.vistrel-handoff-finish-response/1", status: "ticket-ready", requestId: REQUEST, link: LINK,
    recipientDeviceId: DEVICE, threadId: DEVICE, note: {}, ticketTtlSeconds: 120 },
  qr,
});

test("decoders refuse what the panel must not show", () => {
  assert.equal(decodeOwnerStatus({ ...owner("idle", { requestId: null }), review: undefined }), null);
  const noReview = owner("idle", { requestId: null });
  delete noReview.review;
  assert.equal(decodeOwnerStatus(noReview), null);
  assert.ok(decodeOwnerStatus(owner("idle", { requestId: null })));
  const card = (length) => ({ ...owner("review-required"), review: review({ rendered: "x".repeat(length) }) });
  assert.ok(decodeOwnerStatus(card(131_072)));
  assert.equal(decodeOwnerStatus(card(131_073)), null);
  assert.equal(decodeQr({ width: 178, modules: Array(178 * 178).fill(false) }), null);
  assert.equal(decodeQr({ width: 21, modules: Array(440).fill(false) }), null);
  assert.equal(decodeQr({ width: 21, modules: [...Array(440).fill(false), 1] }), null);
  assert.ok(decodeQr(qr));
  assert.equal(decodeReceipt({ status: "ok", requestId: REQUEST, link: "ftp://x/y", qr: null }), null);
  assert.ok(decodeReceipt({ status: "ok", requestId: REQUEST, link: LINK, qr: null }));
  // The failed form carries a code, which no native view may hold.
  assert.equal(decodeNativeStatus({ schemaVersion: "x", status: "failed", requestId: REQUEST, code: "vistrel_handoff_stale" }), null);
  assert.ok(decodeNativeStatus(ticketView()));
});

test("failure sentences and code words", () => {
  assert.equal(failureText("vistrel_handoff_busy"), "Another Vistrel handoff is already in progress.");
  assert.equal(failureText("something_else"), "The handoff could not be completed.");
  assert.equal(failureText(handoffErrorCode("The bridge is not there.")), "The native handoff service is unavailable.");
  assert.equal(qrLayout(21).side, 319);
  assert.equal(qrLayout(177).side, 185);
});

// A panel whose answers the test scripts per command; timers run by hand.
function panel() {
  const answers = new Map();
  const calls = [];
  const receipts = [];
  const models = [];
  const timeouts = [];
  let time = 10_000;
  const timers = {
    now: () => time,
    setTimeout: (fn, delay) => timeouts.push({ fn, at: time + delay }) - 1,
    clearTimeout: (handle) => { if (timeouts[handle]) timeouts[handle].fn = null; },
  };
  const invoke = async (command, payload) => {
    calls.push({ command, payload });
    const answer = answers.get(command);
    if (answer instanceof Error) throw answer.message;
    return typeof answer === "function" ? answer(payload) : answer;
  };
  const controller = createHandoffController({
    invoke, timers, render: (m) => models.push(m), showReceipt: (r) => receipts.push(r),
    visible: () => true, schedule: () => {},
  });
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const poll = async () => {
    time += 1_000;
    controller.refreshOwner();
    controller.refreshNative();
    await settle();
  };
  const advance = (ms) => {
    time += ms;
    for (const t of timeouts) if (t.fn && t.at <= time) { const fn = t.fn; t.fn = null; fn(); }
  };
  return { controller, answers, calls, receipts, models, poll, advance, settle, last: () => models.at(-1) };
}

test("prepare, acknowledge, approve, upload, then the ticket once for 120 s", async () => {
  const p = panel();
  p.answers.set("vistrel_handoff_owner_status", owner("idle", { requestId: null }));
  p.answers.set("vistrel_handoff_status", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "idle" });
  p.controller.start();
  await p.settle();
  assert.equal(p.last().statusLine, "Handoff: Ready");
  // No destination chosen: nothing is called.
  await p.controller.prepare();
  assert.equal(p.last().outcome, "Choose an enrolled owner device first.");
  assert.ok(!p.calls.some((c) => c.command === "vistrel_handoff_prepare"));

  p.controller.select(DEVICE);
  p.answers.set("vistrel_handoff_prepare", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "review-required",
    requestId: REQUEST, appTokenId: TOKEN, review: review(), rendered: review().rendered, cardSha256: CARD });
  await p.controller.prepare();
  assert.deepEqual(p.calls.find((c) => c.command === "vistrel_handoff_prepare").payload, { destinationDeviceId: DEVICE });
  assert.equal(p.last().outcome, "Native handoff review is being prepared.");

  p.answers.set("vistrel_handoff_owner_status", owner("review-required", { withReview: true }));
  await p.poll();
  assert.ok(p.last().reviewShown);
  assert.equal(p.last().approveEnabled, false);
  p.controller.check(true);
  assert.equal(p.last().approveEnabled, true);

  p.answers.set("vistrel_handoff_approve", owner("uploading"));
  await p.controller.approve();
  assert.deepEqual(p.calls.find((c) => c.command === "vistrel_handoff_approve").payload,
    { appTokenId: TOKEN, requestId: REQUEST, cardSha256: CARD, acknowledged: true });
  assert.equal(p.last().outcome, "Approved. Upload remains a separate action.");

  p.answers.set("vistrel_handoff_owner_status", owner("uploading", { nextOffset: 0 }));
  await p.poll();
  assert.equal(p.last().uploadEnabled, true);
  p.answers.set("vistrel_handoff_upload", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "uploading", requestId: REQUEST, nextOffset: 0, totalBytes: 10 });
  await p.controller.upload();
  assert.equal(p.last().outcome, "Native upload is in progress; waiting for its receipt.");

  // The owner reports ticket-ready; the native view delivers the ticket once.
  p.answers.set("vistrel_handoff_owner_status", owner("ticket-ready"));
  p.answers.set("vistrel_handoff_status", ticketView());
  await p.poll();
  await p.poll();
  const shown = p.receipts.filter(Boolean);
  assert.equal(shown.length, 1);
  assert.equal(shown[0].link, LINK);
  assert.equal(shown[0].qr.width, 21);
  assert.equal(p.last().outcome, "Sealed note queued. The handoff link is single-use and expires two minutes after upload completes.");

  // Later native answers carry no ticket; the panel keeps showing it until the timer ends.
  const { handoff, qr: _qr, ...withoutTicket } = ticketView();
  p.answers.set("vistrel_handoff_status", withoutTicket);
  await p.poll();
  assert.equal(p.receipts.at(-1)?.link, LINK);
  p.advance(120_000);
  assert.equal(p.receipts.at(-1), null);
  // A cleared ticket of the same request never comes back.
  p.answers.set("vistrel_handoff_status", ticketView());
  await p.poll();
  assert.equal(p.receipts.at(-1), null);
});

test("an owner status other than ticket-ready clears a shown ticket at once", async () => {
  const p = panel();
  p.answers.set("vistrel_handoff_owner_status", owner("ticket-ready"));
  p.answers.set("vistrel_handoff_status", ticketView());
  p.controller.start();
  await p.settle();
  await p.poll();
  assert.equal(p.receipts.filter(Boolean).length, 1);
  p.answers.set("vistrel_handoff_owner_status", owner("lease-active"));
  await p.poll();
  assert.equal(p.receipts.at(-1), null);
  assert.equal(p.last().statusLine, "Handoff: Handoff active");
  assert.equal(p.last().cancelEnabled, false);
  assert.equal(p.last().revokeEnabled, true);
});

test("an upload answered with the ticket shows it with its QR picture, and a damaged picture shows none", async () => {
  const cases = [
    { name: "the ticket beside its picture", answer: ticketView(), width: 21 },
    { name: "the ticket without a picture", answer: { ...ticketView(), qr: null }, width: null },
    { name: "a picture of the wrong size", answer: { ...ticketView(), qr: { width: 21, modules: [true] } }, width: undefined },
  ];
  for (const { name, answer, width } of cases) {
    const p = panel();
    p.answers.set("vistrel_handoff_owner_status", owner("uploading", { nextOffset: 0 }));
    p.controller.start();
    await p.settle();
    p.answers.set("vistrel_handoff_upload", answer);
    await p.controller.upload();
    const shown = p.receipts.filter(Boolean);
    if (width === undefined) {
      assert.deepEqual(shown, [], name);
      assert.equal(p.last().outcome, "Native upload is in progress; waiting for its receipt.", name);
      continue;
    }
    assert.equal(shown.length, 1, name);
    assert.equal(shown[0].link, LINK, name);
    assert.equal(shown[0].qr?.width ?? null, width, name);
  }
});

test("a failed native form is an invalid status: the ticket is cleared and the sentence shown", async () => {
  const p = panel();
  p.answers.set("vistrel_handoff_owner_status", owner("uploading", { nextOffset: 3 }));
  p.answers.set("vistrel_handoff_status", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "failed", requestId: REQUEST, code: "vistrel_handoff_stale" });
  p.controller.start();
  await p.settle();
  assert.equal(p.last().outcome, "The handoff could not be completed.");
});

test("an upload answered with the failed view is not in progress: its failure is shown", async () => {
  const p = panel();
  p.answers.set("vistrel_handoff_owner_status", owner("uploading", { nextOffset: 0 }));
  p.answers.set("vistrel_handoff_status", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "idle" });
  p.controller.start();
  await p.settle();
  assert.equal(p.last().uploadEnabled, true);
  p.answers.set("vistrel_handoff_upload", { code: "vistrel_handoff_unavailable", requestId: REQUEST, schemaVersion: "zelph.vistrel-handoff-native/1", status: "failed" });
  await p.controller.upload();
  assert.equal(p.last().outcome, failureText("vistrel_handoff_unavailable"));
  assert.notEqual(p.last().outcome, "Native upload is in progress; waiting for its receipt.");
});

test("two clicks while a command runs start one command; revoke says when the handoff was already gone", async () => {
  const p = panel();
  p.answers.set("vistrel_handoff_owner_status", owner("uploading", { nextOffset: 3 }));
  p.answers.set("vistrel_handoff_status", { schemaVersion: "zelph.vistrel-handoff-native/1", status: "uploading", requestId: REQUEST, nextOffset: 3, totalBytes: 10 });
  p.controller.start();
  await p.settle();
  p.answers.set("vistrel_handoff_revoke", { schemaVersion: "zelph.agent-control/1", status: "ok", alreadyAbsent: true });
  const first = p.controller.revoke();
  const second = p.controller.revoke();
  await Promise.all([first, second]);
  assert.equal(p.calls.filter((c) => c.command === "vistrel_handoff_revoke").length, 1);
  assert.equal(p.last().outcome, "The handoff already ended. Its local state is cleared.");
  // A refusal that is a sentence, not a code word.
  p.answers.set("vistrel_handoff_cancel", new Error("the native side is gone"));
  await p.controller.cancel();
  assert.equal(p.last().outcome, "The native handoff service is unavailable.");
});

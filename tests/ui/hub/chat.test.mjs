// The Depth chat's run: the receipt judged, polls that stream, restart with a new attempt,
// degrade and recover, and end accepted, cancelled, out of contact or out of time.

import { test } from "node:test";
import assert from "node:assert/strict";

import { createChatRun, daemonChatAnswer, runReceipt } from "../../../ui/modules/hub/chat.js";

const running = (stream, status = { jobState: "running" }) => ({
  value: { done: false, degraded: false, partialTextUnverified: true, stream, status },
});
const failed = (reason = "the hub at https://h/ is unreachable: refused") => ({
  value: { done: false, degraded: true, degradedReason: reason, stream: null, status: null },
});

test("the receipt: a started run, a queued one, or the hub's refusal", () => {
  assert.deepEqual(runReceipt({ httpStatus: 202, body: { jobId: "j", kind: "llm", members: [1, 2] } }), {
    jobId: "j", label: "Pool · llm · 2 member(s)",
  });
  assert.deepEqual(runReceipt({ httpStatus: 202, body: { jobId: "j", queued: true } }), {
    jobId: "j", label: "Pool · queued until capacity",
  });
  assert.equal(runReceipt({ httpStatus: 202, body: { jobId: "j" } }).label, "Pool · serving · ? member(s)");
  assert.deepEqual(runReceipt({ httpStatus: 409, body: { code: "model_unknown", cause: "gone" } }), {
    refused: "the hub refused the run (409): model_unknown — gone",
  });
  assert.deepEqual(runReceipt({ httpStatus: 200, body: { jobId: "j" } }), { refused: "the hub refused the run (200): unknown" });
  assert.deepEqual(runReceipt(null), { refused: "the hub refused the run (?): unknown" });
});

test("streaming, a restarted attempt and the accepted answer", () => {
  const run = createChatRun({ label: "Pool · llm · 1 member(s)", acceptedAt: 0 });
  let step = run.poll(running({ fenceEpoch: 1, appended: "Hel", totalLength: 3, tokensGenerated: 2 }), 10);
  assert.deepEqual(step, { label: "Pool · llm · 1 member(s) · streaming (unverified)", body: "Hel", stop: false });
  assert.equal(run.cursor(), 3);
  step = run.poll(running({ fenceEpoch: 1, appended: "lo" }, { group: { state: "running", memberAssignmentStates: ["a", "b"] } }), 20);
  assert.deepEqual(step, { label: "Pool · running · 2 member(s) · streaming (unverified)", body: "Hello", stop: false });
  assert.equal(run.cursor(), 5);
  step = run.poll(running({ fenceEpoch: 2, appended: "Hi", totalLength: 2 }), 30);
  assert.equal(step.body, "Hi");
  assert.equal(run.cursor(), 2);
  step = run.poll(running({ fenceEpoch: 2, appended: "" }, { queued: true }), 40);
  assert.equal(step.label, "Pool · queued until capacity · streaming (unverified)");
  step = run.poll({ value: { done: true, text: "Hi there", truncated: true } }, 50);
  assert.deepEqual(step, {
    label: "Pool · queued until capacity · accepted · 2+ tokens · truncated · structural verification only · custody: hub-readable",
    body: "Hi there",
    stop: true,
  });
  const sealed = createChatRun({ label: "L", acceptedAt: 0 }).poll(
    { value: { done: true, text: null, tokensGenerated: 9, promptCustody: "sealed" } }, 1);
  assert.deepEqual(sealed, { label: "L · accepted · 9+ tokens · structural verification only · custody: sealed", body: "", stop: true });
});

test("text without an attempt is not taken", () => {
  const run = createChatRun({ label: "L", acceptedAt: 0 });
  assert.equal(run.poll(running({ appended: "stray", totalLength: 5 }), 1).body, "");
  assert.equal(run.cursor(), 0);
});

test("the hub's end states stop the question", () => {
  for (const jobState of ["cancelled", "failed_exhausted"]) {
    const run = createChatRun({ label: "L", acceptedAt: 0 });
    assert.deepEqual(run.poll(running(null, { jobState }), 1), { label: `Pool · ${jobState}`, body: "(no text was produced)", stop: true });
    const withText = createChatRun({ label: "L", acceptedAt: 0 });
    withText.poll(running({ fenceEpoch: 1, appended: "part" }), 1);
    assert.equal(withText.poll(running(null, { jobState }), 2).body, "part");
  }
});

test("29 failed polls then a good one reset the counter; 30 in a row end the question", () => {
  const run = createChatRun({ label: "L", acceptedAt: 0 });
  run.poll(running({ fenceEpoch: 1, appended: "so far" }), 1);
  for (let n = 1; n <= 29; n += 1) {
    const step = run.poll(n % 2 ? failed() : { error: "bridge gone" }, 1);
    assert.deepEqual(step, { label: `L · reconnecting (${n}/30)`, body: "so far", stop: false });
  }
  assert.equal(run.poll(running(null), 1).stop, false);
  assert.equal(run.failures(), 0);
  for (let n = 1; n < 30; n += 1) run.poll(failed(), 1);
  const lost = run.poll({ value: { done: false, degraded: true } }, 1);
  assert.deepEqual(lost, {
    label: "L · lost contact with the hub",
    body: "so far\n\nthe run may still be finishing on the pool — the hub did not answer",
    stop: true,
  });
  const empty = createChatRun({ label: "L", acceptedAt: 0 });
  for (let n = 1; n < 30; n += 1) empty.poll(failed("x"), 1);
  assert.equal(empty.poll(failed("x"), 1).body, "the run may still be finishing on the pool — x");
});

test("15 minutes after the run was accepted the question times out", () => {
  const run = createChatRun({ label: "L", acceptedAt: 1000 });
  assert.equal(run.poll(running(null), 1000 + 15 * 60_000).stop, false);
  assert.deepEqual(run.poll(running(null), 1001 + 15 * 60_000), { label: "L · timed out waiting", body: "", stop: true });
  const degraded = createChatRun({ label: "L", acceptedAt: 0 });
  assert.equal(degraded.poll(failed(), 15 * 60_000 + 1).label, "L · timed out waiting");
});

test("a daemon ask's answer in the chat", () => {
  assert.deepEqual(daemonChatAnswer({ refused: true, refusal: { code: "busy", cause: "queue full" } }, ""), {
    label: "Pool · refused", body: "busy — queue full",
  });
  assert.deepEqual(daemonChatAnswer({ refused: true }, ""), { label: "Pool · refused", body: "refused" });
  assert.equal(
    daemonChatAnswer({ text: "", tokensGenerated: 3, promptCustody: "sealed", sealedTo: 1 }, "gathered").label,
    "Pool · via this machine's daemon · accepted · 3+ tokens · structural verification only · custody: sealed (1)",
  );
});

test("a daemon ask's body is the answer's own text whenever it has one, the empty text included", () => {
  const cases = [
    [{ text: "final" }, "streamed", "final"],
    [{ text: "" }, "streamed", ""],
    [{}, "streamed", "streamed"],
    [{ text: null }, "streamed", "streamed"],
    [{ text: 7 }, "streamed", "streamed"],
  ];
  for (const [answer, gathered, body] of cases) {
    assert.equal(daemonChatAnswer(answer, gathered).body, body, JSON.stringify(answer));
  }
});

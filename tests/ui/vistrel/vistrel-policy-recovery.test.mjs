// The all-off recovery panel: its strict decoders, the code and sentence of every refusal, and
// the panel on the page's real markup with a scripted native side (review, acknowledge,
// recover; answers that come too late; a page without the container).

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  allOffPolicy,
  decodePolicyView,
  decodePreview,
  errorCode,
  failureMessage,
} from "../../../ui/modules/vistrel/vistrel-policy-recovery.js";
import { createVistrelPolicyRecoveryView } from "../../../ui/modules/vistrel/vistrel-policy-recovery-view.js";
import { parseDocument } from "../support/mini-dom.mjs";
import { MARKUP, drain } from "../support/page-harness.mjs";

const DIGEST = "a".repeat(64);
const REVIEW_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";

function allOff() {
  return {
    mediaDestinationGrants: [],
    microphoneAllowed: false,
    roomAudience: { kind: "nobody" },
    dailyGenerationMicroCredits: 0,
    generatorAllowlist: [],
  };
}

function preview() {
  return {
    schemaVersion: "zelph.vistrel-policy-recovery/1",
    status: "review-required",
    observation: { damage: "invalidPrivateRecord", fileSha256: `sha256:${DIGEST}` },
    recoveryReviewId: REVIEW_ID,
    replacement: allOff(),
    card: {
      schemaVersion: "zelph.vistrel-policy-recovery-card/1",
      rendered: "Vistrel policy all-off recovery\n",
      sha256: `sha256:${"b".repeat(64)}`,
    },
  };
}

function effective() {
  const out = {};
  for (const name of ["media", "microphone", "rooms", "budget", "generators", "live"]) {
    out[name] = { available: false, code: `vistrel_${name}_disabled` };
  }
  return out;
}

function readBack() {
  return { state: "configured", version: { revision: 1, fileSha256: DIGEST }, configured: allOff(), effective: effective() };
}

test("the preview decoder accepts the exact shape and refuses every deviation", () => {
  assert.deepEqual(decodePreview(preview()), preview());
  const missing = preview();
  missing.observation = { damage: "initializedPolicyMissing", fileSha256: "missing" };
  assert.ok(decodePreview(missing));
  const refused = [
    ["rendered of 131073 bytes", (p) => (p.card.rendered = "x".repeat(131073))],
    ["empty rendered", (p) => (p.card.rendered = "")],
    ["review id not version 4", (p) => (p.recoveryReviewId = "0f8fad5b-d9cb-369f-a165-70867728950e")],
    ["extra top-level key", (p) => (p.extra = 1)],
    ["extra observation key", (p) => (p.observation.extra = 1)],
    ["extra card key", (p) => (p.card.extra = 1)],
    ["upper-case digest", (p) => (p.observation.fileSha256 = `sha256:${"A".repeat(64)}`)],
    ["audience with pools", (p) => (p.replacement.roomAudience = { kind: "nobody", pools: [] })],
    ["missing damage with a digest", (p) => (p.observation.damage = "initializedPolicyMissing")],
    ["unknown damage", (p) => (p.observation.damage = "other")],
    ["card digest without prefix", (p) => (p.card.sha256 = "b".repeat(64))],
    ["ceiling not zero", (p) => (p.replacement.dailyGenerationMicroCredits = 1)],
  ];
  for (const [name, change] of refused) {
    const p = preview();
    change(p);
    assert.equal(decodePreview(p), null, name);
  }
  const nullProto = Object.assign(Object.create(null), preview());
  assert.equal(decodePreview(nullProto), null, "null prototype");
  const accessor = preview();
  Object.defineProperty(accessor, "status", { get: () => "review-required", enumerable: true });
  assert.equal(decodePreview(accessor), null, "accessor");
  assert.equal(allOffPolicy(allOff()), true);
});

test("the read-back decoder accepts the recovered view and refuses every deviation", () => {
  assert.deepEqual(decodePolicyView(readBack()), readBack());
  const refused = [
    ["no live", (v) => delete v.effective.live],
    ["prefixed digest", (v) => (v.version.fileSha256 = `sha256:${DIGEST}`)],
    ["revision 0", (v) => (v.version.revision = 0)],
    ["missing state", (v) => (v.state = "missing")],
    ["available capability", (v) => (v.effective.media.available = true)],
    ["microphone on", (v) => (v.configured.microphoneAllowed = true)],
  ];
  for (const [name, change] of refused) {
    const v = readBack();
    change(v);
    assert.equal(decodePolicyView(v), null, name);
  }
});

test("every refusal ends in one fixed sentence", () => {
  const cases = [
    ["vistrel_policy_recovery_stale", "The recovery review is no longer current. Reload the policy."],
    [{ code: "vistrel_policy_busy" }, "The policy is busy. Reload the policy and try again."],
    [new Error("no code here"), "The all-off recovery could not be completed."],
    ['{"code":"vistrel_policy_unsafe_path"}', "The policy location is unsafe and cannot be recovered."],
    ["vistrel_policy_recovery_not_required", "Recovery is no longer needed. Reload the policy."],
    ["invalid args `expected` for command `vistrel_policy_recovery_commit`: x", "The all-off recovery could not be completed."],
  ];
  for (const [reason, sentence] of cases) assert.equal(failureMessage(errorCode(reason)), sentence, String(reason));
  assert.equal(errorCode("nothing"), "vistrel_policy_recovery_unavailable");
});

// The panel alone on the page's markup; `answers` maps a command to a function of the payload.
function panel(answers, onRecovered = () => {}) {
  const doc = parseDocument(MARKUP);
  const calls = [];
  const invoke = (command, payload) => {
    calls.push({ command, payload });
    return answers[command](payload);
  };
  const controller = createVistrelPolicyRecoveryView({ invoke, onRecovered, doc, win: null });
  const container = doc.getElementById("vistrel-policy-recovery-panel");
  const [, , outcome, review, card, ackLabel, recover] = container.children;
  const ack = ackLabel.children[0];
  return { doc, calls, controller, container, outcome, review, card, ackLabel, ack, recover };
}

test("without its container the panel builds nothing and its operations do nothing", () => {
  const doc = parseDocument("<html><body><p id='other'></p></body></html>");
  const controller = createVistrelPolicyRecoveryView({ invoke: () => assert.fail("no call"), onRecovered: () => {}, doc, win: null });
  controller.setEligible(true);
  controller.invalidate();
  controller.dispose();
  assert.equal(doc.getElementById("other").children.length, 0);
});

test("review, acknowledge and recover: the commit sends the reviewed triple and hands the view on once", async () => {
  const recovered = [];
  const p = panel(
    {
      vistrel_policy_recovery_preview: () => Promise.resolve(preview()),
      vistrel_policy_recovery_commit: () => Promise.resolve(readBack()),
    },
    (view) => recovered.push(view),
  );
  assert.equal(p.container.hidden, true);
  assert.equal(p.review.disabled, true);
  p.controller.setEligible(true);
  assert.equal(p.container.hidden, false);
  p.review.click();
  assert.equal(p.outcome.textContent, "Reading the all-off recovery review…");
  await drain();
  assert.equal(p.card.textContent, "Vistrel policy all-off recovery\n");
  assert.equal(p.card.hidden, false);
  assert.equal(p.recover.hidden, false);
  assert.equal(p.recover.disabled, true);
  p.ack.click();
  assert.equal(p.recover.disabled, false);
  p.ack.click();
  assert.equal(p.recover.disabled, true, "unticking disables again");
  p.ack.click();
  p.recover.click();
  await drain();
  const commit = p.calls.find((c) => c.command === "vistrel_policy_recovery_commit");
  assert.deepEqual(commit.payload, {
    expected: { damage: "invalidPrivateRecord", fileSha256: `sha256:${DIGEST}` },
    recoveryReviewId: REVIEW_ID,
    cardSha256: `sha256:${"b".repeat(64)}`,
    acknowledged: true,
  });
  assert.equal(recovered.length, 1);
  assert.equal(p.container.hidden, true);
  assert.equal(p.review.disabled, true);
});

test("a refused commit leaves the panel shown but not eligible, with its sentence", async () => {
  const p = panel({
    vistrel_policy_recovery_preview: () => Promise.resolve(preview()),
    vistrel_policy_recovery_commit: () => Promise.reject("vistrel_policy_recovery_stale"),
  });
  p.controller.setEligible(true);
  p.review.click();
  await drain();
  p.ack.click();
  p.recover.click();
  await drain();
  assert.equal(p.outcome.textContent, "The recovery review is no longer current. Reload the policy.");
  assert.equal(p.container.hidden, false);
  assert.equal(p.review.disabled, true);
  assert.equal(p.recover.hidden, true);
});

test("an invalidated review ignores its late answer; a hidden commit keeps both buttons off until it ends", async () => {
  let answerPreview;
  let answerCommit;
  const p = panel({
    vistrel_policy_recovery_preview: () => new Promise((resolve) => (answerPreview = resolve)),
    vistrel_policy_recovery_commit: () => new Promise((resolve) => (answerCommit = resolve)),
  });
  p.controller.setEligible(true);
  p.review.click();
  p.controller.invalidate();
  assert.equal(p.outcome.textContent, "The recovery review was cleared. Reload the policy before trying again.");
  assert.equal(p.review.disabled, false, "usable at once");
  answerPreview(preview());
  await drain();
  assert.equal(p.card.hidden, true, "the late answer changed nothing");

  p.review.click();
  answerPreview(preview());
  await drain();
  p.ack.click();
  p.recover.click();
  p.controller.setEligible(false);
  assert.equal(p.container.hidden, true);
  assert.equal(p.review.disabled, true);
  assert.equal(p.recover.disabled, true);
  answerCommit(readBack());
  await drain();
  assert.equal(p.review.disabled, true, "not eligible");
  p.controller.setEligible(true);
  assert.equal(p.review.disabled, false);
});

test("an undecodable preview is reported as an invalid response", async () => {
  const p = panel({ vistrel_policy_recovery_preview: () => Promise.resolve({ ...preview(), extra: true }) });
  p.controller.setEligible(true);
  p.review.click();
  await drain();
  assert.equal(p.outcome.textContent, "The all-off recovery could not be completed.");
  assert.equal(p.review.disabled, false, "still eligible");
});

// The viewing-permissions block: the ceiling's text, refusal codes, the capability
// observation's strict check, and the block on the page's real markup with a scripted native
// side (read, edit, preview, acknowledge, save; refused reads and saves; late answers).

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  capabilityErrorCode,
  capabilityFailureMessage,
  decodeVistrelCapabilities,
  errorCode,
  formatCredits,
  parseCredits,
} from "../../../ui/modules/vistrel/vistrel-policy.js";
import { createVistrelPolicyRecoveryView } from "../../../ui/modules/vistrel/vistrel-policy-recovery-view.js";
import { createVistrelPolicyView } from "../../../ui/modules/vistrel/vistrel-policy-view.js";
import { parseDocument } from "../support/mini-dom.mjs";
import { MARKUP, drain } from "../support/page-harness.mjs";

const DIGEST = "c".repeat(64);

test("ceiling texts in credits become micro-credits, or are refused", () => {
  const cases = [
    ["0", 0],
    ["1.", 1000000],
    ["0.000001", 1],
    ["  2.5 ", 2500000],
    ["9007199254.740991", 9007199254740991],
    ["01", null],
    [".5", null],
    ["1.0000001", null],
    ["+1", null],
    ["1e3", null],
    ["-1", null],
    ["9007199254.740992", null],
    ["", null],
  ];
  for (const [text, micro] of cases) assert.equal(parseCredits(text), micro, text);
  assert.equal(formatCredits(0), "0.000000");
  assert.equal(formatCredits(1500000), "1.500000");
  assert.equal(formatCredits(-1), "?");
  assert.equal(formatCredits(9007199254740992), "?");
});

test("the code of a refused command", () => {
  assert.equal(errorCode("vistrel_policy_stale"), "vistrel_policy_stale");
  assert.equal(errorCode({ code: "vistrel_policy_busy" }), "vistrel_policy_busy");
  assert.equal(errorCode('{"code":"vistrel_policy_invalid"}'), "vistrel_policy_invalid");
  assert.equal(errorCode(new Error("the shell bridge is unavailable")), "vistrel_policy_unavailable");
  assert.equal(
    errorCode("invalid args `expected` for command `vistrel_policy_preview`: missing field `revision`"),
    "vistrel_policy_preview",
  );
  assert.equal(capabilityErrorCode("app_token_unknown"), "app_token_unknown");
  assert.equal(capabilityErrorCode("Not a code word!"), "vistrel_capabilities_unavailable");
  assert.equal(capabilityErrorCode('{"other":1}'), "vistrel_capabilities_unavailable");
  assert.equal(
    capabilityFailureMessage("app_token_unknown"),
    "Capability observation is unavailable because the Vistrel connection is no longer valid.",
  );
  assert.equal(
    capabilityFailureMessage("vistrel_capabilities_unavailable"),
    "Capability observation unavailable (vistrel_capabilities_unavailable). Reconnect Vistrel or reload to try again.",
  );
});

function capabilities(state = "configured", configured = true) {
  const decisions = {};
  for (const name of ["microphone", "rooms", "budget", "generators"]) {
    decisions[name] = {
      configured,
      available: false,
      code: configured ? `vistrel_${name}_runtime_unavailable` : `vistrel_${name}_disabled`,
    };
  }
  return { schemaVersion: "zelph.vistrel-capabilities/1", policyState: state, decisions };
}

test("the capability observation is accepted only in its exact form", () => {
  assert.ok(decodeVistrelCapabilities(capabilities()));
  assert.ok(decodeVistrelCapabilities(capabilities("missing", false)));
  const refused = [
    ["available", (c) => (c.decisions.rooms.available = true)],
    ["code against flag", (c) => (c.decisions.rooms.code = "vistrel_rooms_disabled")],
    ["extra key", (c) => (c.extra = 1)],
    ["configured under missing", (c) => (c.policyState = "missing")],
    ["missing decision", (c) => delete c.decisions.budget],
  ];
  for (const [name, change] of refused) {
    const c = capabilities();
    change(c);
    assert.equal(decodeVistrelCapabilities(c), null, name);
  }
});

function missingView() {
  return {
    state: "missing",
    version: { revision: 0, fileSha256: "missing" },
    configured: {
      mediaDestinationGrants: [],
      microphoneAllowed: false,
      roomAudience: { kind: "nobody" },
      dailyGenerationMicroCredits: 0,
      generatorAllowlist: [],
    },
    effective: {},
  };
}

function richView() {
  return {
    state: "configured",
    version: { revision: 4, fileSha256: DIGEST },
    configured: {
      mediaDestinationGrants: [{ kind: "device", id: "tv-1", label: "Living room", route: "directSealed" }],
      microphoneAllowed: true,
      roomAudience: { kind: "friendPools", pools: [{ poolId: "p-1", label: "Friends" }] },
      dailyGenerationMicroCredits: 2500000,
      generatorAllowlist: [{ kind: "engineManaged", engine: "ollama", modelKey: "llama3" }],
    },
    effective: {},
  };
}

// The block alone on the page's markup; answers map a command to a function of the payload.
async function block(answers) {
  const doc = parseDocument(MARKUP);
  const calls = [];
  const invoke = (command, payload) => {
    calls.push({ command, payload });
    const answer = answers[command];
    if (!answer) return Promise.reject(`Command ${command} not found`);
    return answer(payload);
  };
  // Joined as main.js joins them: the recovery panel reloads the block, the block offers it.
  const recovery = createVistrelPolicyRecoveryView({
    invoke, doc, win: null, onRecovered: () => controller.refresh(),
  });
  const controller = createVistrelPolicyView({
    invoke, doc, win: null, setRecoveryEligible: (eligible) => recovery.setEligible(eligible),
  });
  controller.refresh();
  await drain();
  const byId = (id) => doc.getElementById(id);
  return {
    doc,
    calls,
    controller,
    byId,
    text: (id) => byId(id).textContent,
    rows: (id) => byId(id).children.map((row) => row.textContent),
    named: (command) => calls.filter((c) => c.command === command),
  };
}

test("a fresh store reads as missing: every permission off and the ceiling at 0.000000", async () => {
  const b = await block({ vistrel_policy_read: () => Promise.resolve(missingView()) });
  assert.equal(b.text("vistrel-policy-outcome"), "No saved Vistrel policy exists yet. Review choices before saving.");
  assert.deepEqual(b.rows("vistrel-policy-saved-rows"), [
    "No choices have been saved. The draft below starts with every permission off.",
  ]);
  assert.equal(b.byId("vistrel-policy-editor").hidden, false);
  assert.equal(b.byId("vistrel-policy-ceiling").value, "0.000000");
  assert.equal(b.byId("vistrel-policy-microphone").checked, false);
  assert.equal(b.byId("vistrel-policy-save").disabled, true);
  assert.equal(b.text("vistrel-policy-capabilities-status"), "No authenticated Vistrel capability observation.");
  assert.equal(b.named("vistrel_capabilities").length, 0, "no observation without a confirmed connection");
});

test("saved choices show as rows, and the draft's lists can only shrink", async () => {
  const b = await block({ vistrel_policy_read: () => Promise.resolve(richView()) });
  assert.deepEqual(b.rows("vistrel-policy-saved-rows"), [
    "MicrophoneSaved as allowed",
    "Daily generation ceiling2.500000 credits per day",
    "Room audienceFriends [p-1]",
    "Media destinations1 saved",
    "Generators1 saved",
  ]);
  assert.deepEqual(b.rows("vistrel-policy-media-rows"), [
    "device \u201cLiving room\u201d [tv-1] · Requires a sealed direct pathRemove",
  ]);
  assert.deepEqual(b.rows("vistrel-policy-generator-rows"), ["Engine-managed ollama model [llama3]Remove"]);
  // Removing the last friend pool switches the audience to Nobody and disables that choice.
  b.byId("vistrel-policy-pool-rows").children[0].children[1].click();
  const radios = b.byId("vistrel-policy-audience").children.map((label) => label.children[0]);
  assert.deepEqual(radios.map((r) => r.checked), [true, false, false]);
  assert.equal(radios[2].disabled, true);
  assert.deepEqual(b.rows("vistrel-policy-pool-rows"), ["No friends selected."]);
});

test("edit, preview, acknowledge and save send the reviewed card's choices and digest", async () => {
  let stored = missingView();
  const card = { schemaVersion: "zelph.vistrel-policy-card/1", rendered: "Vistrel permissions\n", sha256: DIGEST };
  const b = await block({
    vistrel_policy_read: () => Promise.resolve(stored),
    vistrel_policy_preview: ({ expected, proposed }) =>
      Promise.resolve({ version: expected, configured: proposed, effective: {}, card }),
    vistrel_policy_commit: ({ proposed }) => {
      stored = { state: "configured", version: { revision: 1, fileSha256: DIGEST }, configured: proposed, effective: {} };
      return Promise.resolve(stored);
    },
  });
  b.byId("vistrel-policy-microphone").click();
  const ceiling = b.byId("vistrel-policy-ceiling");
  ceiling.value = "1.0000001";
  ceiling.dispatch("input");
  assert.equal(b.text("vistrel-policy-ceiling-error"), "Enter 0 to 9007199254.740991 credits, with at most 6 decimal places.");
  assert.equal(b.byId("vistrel-policy-preview").disabled, true);
  ceiling.value = "2.5";
  ceiling.dispatch("input");
  assert.equal(b.text("vistrel-policy-ceiling-error"), "");
  b.byId("vistrel-policy-preview").click();
  await drain();
  const sent = b.named("vistrel_policy_preview")[0].payload;
  assert.deepEqual(sent.expected, { revision: 0, fileSha256: "missing" });
  assert.deepEqual(sent.proposed, {
    mediaDestinationGrants: [],
    microphoneAllowed: true,
    roomAudience: { kind: "nobody" },
    dailyGenerationMicroCredits: 2500000,
    generatorAllowlist: [],
  });
  assert.equal(b.byId("vistrel-policy-card").hidden, false);
  assert.equal(b.text("vistrel-policy-card-text"), "Vistrel permissions\n");
  assert.equal(b.text("vistrel-policy-outcome"), "Review the entire card, acknowledge it separately, then save.");
  assert.equal(b.byId("vistrel-policy-save").disabled, true);
  b.byId("vistrel-policy-acknowledge").click();
  assert.equal(b.byId("vistrel-policy-save").disabled, false);
  b.byId("vistrel-policy-save").click();
  await drain();
  const commit = b.named("vistrel_policy_commit")[0].payload;
  assert.deepEqual(commit, { expected: sent.expected, proposed: sent.proposed, cardSha256: DIGEST, acknowledged: true });
  assert.equal(
    b.text("vistrel-policy-outcome"),
    "Saved choices stored. They do not authorize a media operation; use the reviewed handoff above.",
  );
  assert.equal(b.byId("vistrel-policy-card").hidden, true);
  assert.equal(b.byId("vistrel-policy-acknowledge").checked, false);
  assert.equal(b.rows("vistrel-policy-saved-rows")[0], "MicrophoneSaved as allowed");
});

test("an edit after a preview hides the card, and a late preview answer is ignored", async () => {
  let answer;
  const b = await block({
    vistrel_policy_read: () => Promise.resolve(missingView()),
    vistrel_policy_preview: () => new Promise((resolve) => (answer = resolve)),
  });
  b.byId("vistrel-policy-preview").click();
  b.byId("vistrel-policy-microphone").click();
  answer({ version: { revision: 0, fileSha256: "missing" }, configured: missingView().configured, effective: {}, card: { rendered: "late", sha256: DIGEST } });
  await drain();
  assert.equal(b.byId("vistrel-policy-card").hidden, true);
  assert.equal(b.byId("vistrel-policy-microphone").checked, true, "the draft kept the edit");
});

test("a refused read offers recovery only for an untrustworthy record", async () => {
  const invalid = await block({ vistrel_policy_read: () => Promise.reject("vistrel_policy_invalid") });
  assert.equal(
    invalid.text("vistrel-policy-outcome"),
    "No trustworthy Vistrel policy record: vistrel_policy_invalid. Saving is disabled; Reload to try again.",
  );
  assert.equal(invalid.byId("vistrel-policy-recovery-panel").hidden, false);
  assert.equal(invalid.byId("vistrel-policy-editor").hidden, true);
  const busy = await block({ vistrel_policy_read: () => Promise.reject("vistrel_policy_busy") });
  assert.equal(busy.byId("vistrel-policy-recovery-panel").hidden, true);
  const bridgeless = await block({ vistrel_policy_read: () => Promise.reject(new Error("the shell bridge is unavailable")) });
  assert.match(bridgeless.text("vistrel-policy-outcome"), /vistrel_policy_unavailable/);
});

test("a refused save drops the view and draft until Reload", async () => {
  const card = { schemaVersion: "zelph.vistrel-policy-card/1", rendered: "x\n", sha256: DIGEST };
  const b = await block({
    vistrel_policy_read: () => Promise.resolve(missingView()),
    vistrel_policy_preview: ({ expected, proposed }) => Promise.resolve({ version: expected, configured: proposed, effective: {}, card }),
    vistrel_policy_commit: () => Promise.reject("vistrel_policy_busy"),
  });
  b.byId("vistrel-policy-preview").click();
  await drain();
  b.byId("vistrel-policy-acknowledge").click();
  b.byId("vistrel-policy-save").click();
  await drain();
  assert.equal(b.text("vistrel-policy-outcome"), "Save refused: vistrel_policy_busy. Reload and review the choices again.");
  assert.equal(b.byId("vistrel-policy-editor").hidden, true);
  assert.deepEqual(b.rows("vistrel-policy-saved-rows"), ["No trustworthy saved choices are loaded."]);
});

test("the consent observation runs only while connected and shown, and refuses a wrong answer", async () => {
  const answers = [capabilities(), { ...capabilities(), extra: 1 }];
  const b = await block({
    vistrel_policy_read: () => Promise.resolve(richView()),
    vistrel_capabilities: () => Promise.resolve(answers.shift()),
  });
  b.controller.setConnection(true);
  await drain();
  assert.equal(b.named("vistrel_capabilities").length, 0, "the section is hidden");
  b.doc.querySelector('.depth-section[data-section="vistrel"]').hidden = false;
  b.byId("depth").hidden = false;
  b.controller.setConnection(false);
  b.controller.setConnection(true);
  await drain();
  assert.equal(
    b.text("vistrel-policy-capabilities-status"),
    "Daemon observation: saved consent is shown separately from runtime availability.",
  );
  assert.equal(b.rows("vistrel-policy-capabilities")[1], "MicrophoneSaved on, runtime unavailable · vistrel_microphone_runtime_unavailable");
  b.byId("vistrel-policy-reload").click();
  await drain();
  assert.equal(b.text("vistrel-policy-capabilities-status"), "Current consent unavailable · invalid native response.");
  assert.equal(b.rows("vistrel-policy-capabilities")[1], "MicrophoneNo authenticated observation");
});

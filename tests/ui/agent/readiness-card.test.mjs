// The readiness card: the prerequisite it stands on, its act labels, its drawing from every
// kind of reading, the first answer's offer and the Ask's hold sentence; then the card on a
// small document with a scripted native side, for its notes, acts and follow-up reads.

import { test } from "node:test";
import assert from "node:assert/strict";

import { createFakeClock, deferred } from "../support/fake-clock.mjs";
import { parseDocument } from "../support/mini-dom.mjs";
import {
  currentReadinessRecord,
  defaultCatalogEntry,
  firstAnswerAskHold,
  firstAnswerOffer,
  hubRestartNote,
  installNote,
  readinessActLabel,
  readinessComesFirst,
  readinessPrerequisite,
  readyCardView,
} from "../../../ui/modules/agent/readiness-card.js";
import { createReadinessCardView } from "../../../ui/modules/agent/readiness-card-view.js";

const NOW = 1_000_000;

test("the prerequisite is the first blocking finding, else the first finding", () => {
  const note = { severity: "note", code: "a" };
  const warn = { severity: "warning", code: "b" };
  const blocking = { severity: "blocking", code: "c" };
  const later = { severity: "blocking", code: "d" };
  const cases = [
    [[note, warn, blocking, later], blocking],
    [[note, warn], note],
    [[blocking], blocking],
    [[], null],
    [undefined, null],
    [[null, "x", warn], warn],
  ];
  for (const [findings, prerequisite] of cases) {
    assert.equal(readinessPrerequisite(findings), prerequisite, JSON.stringify(findings));
  }
});

test("an act gets a label only when the card can carry it out here", () => {
  const hub = { isHub: true, canRestartHub: true };
  const cases = [
    [{ kind: "open-panel", panel: "consent" }, {}, "Open Consent rails"],
    [{ kind: "open-panel", panel: "intelligence" }, {}, "Open Intelligence"],
    [{ kind: "open-panel", panel: "network" }, {}, "Open Network"],
    [{ kind: "open-panel", panel: "device" }, {}, "Open This device"],
    [{ kind: "open-panel", panel: "updates" }, {}, "Open Updates"],
    [{ kind: "open-panel", panel: "storage" }, {}, "Open Pooled storage"],
    [{ kind: "open-panel", panel: "pools" }, {}, null],
    [{ kind: "open-panel", panel: "constructor" }, {}, null],
    [{ kind: "kickstart-hub" }, hub, "Restart the hub"],
    [{ kind: "kickstart-hub" }, { isHub: false, canRestartHub: true }, null],
    [{ kind: "kickstart-hub" }, { isHub: true, canRestartHub: false }, null],
    [{ kind: "update" }, {}, "Open Updates"],
    [{ kind: "retry" }, {}, "Check again"],
    [{ kind: "reinstall" }, hub, null],
    [null, hub, null],
  ];
  for (const [act, context, label] of cases) {
    assert.equal(readinessActLabel(act, context), label, JSON.stringify([act, context]));
  }
});

function ok(readiness) {
  return { status: "ok", readiness };
}

const RECORD = {
  verdict: "not-ready",
  answers: false,
  headline: "",
  findings: [
    { severity: "note", code: "lan_off", sentence: "Sharing here is off." },
    { severity: "warning", code: "slow_disk", sentence: "The disk is slow." },
    {
      severity: "blocking",
      code: "consent_missing",
      sentence: "Nothing may run until you choose under Consent rails.",
      act: { kind: "open-panel", panel: "consent" },
    },
  ],
  pool: { availability: { nodes: { fresh: 2, total: 3 }, light: "amber" } },
  device: { agentVersion: "1.4.2" },
};

const BASE = {
  answer: null,
  at: null,
  now: NOW,
  error: null,
  joined: true,
  autostartItem: "autostart entry",
  status: { software: { agentVersion: "1.4.0" } },
  isHub: false,
  canRestartHub: false,
  offer: null,
};

test("the card from each kind of reading", () => {
  const cases = [
    {
      name: "no answer yet",
      inputs: {},
      view: {
        light: null,
        verdict: "—",
        sentence: "the daemon has not answered yet",
        act: null,
        basis: "—",
      },
    },
    {
      name: "a failed read on a joined machine",
      inputs: { error: "the daemon control socket is unreachable: gone" },
      view: {
        light: null,
        verdict: "—",
        sentence:
          "Wendlefax is not running on this machine. Activate it under This device, or from your autostart entry.",
        act: { kind: "open-panel", panel: "device", label: "Open This device" },
        basis: "read failed · the daemon control socket is unreachable: gone",
      },
    },
    {
      name: "a failed read on a machine in no pool",
      inputs: { error: "x", joined: false },
      view: {
        sentence:
          "This machine has not joined a pool: paste a join code under This device, or create a pool under Network.",
      },
    },
    {
      name: "a daemon older than the verb",
      inputs: { answer: { status: "refused", code: "unknown_control_verb" }, at: NOW - 5000 },
      view: {
        light: null,
        verdict: "—",
        sentence: "This daemon (1.4.0) predates the readiness verb; the next update carries it.",
        act: { kind: "update", label: "Open Updates" },
        basis: "read 5 s ago · daemon 1.4.0",
      },
    },
    {
      name: "another refusal",
      inputs: {
        answer: { status: "refused", code: "busy", cause: "try later" },
        at: NOW,
        status: null,
      },
      view: {
        sentence: "the daemon refused the readiness read: busy — try later",
        act: null,
        basis: "read 0 s ago · daemon unknown version",
      },
    },
    {
      name: "a refusal without a code or cause",
      inputs: { answer: { status: "refused" }, at: NOW },
      view: { sentence: "the daemon refused the readiness read: ?" },
    },
    {
      name: "an ok answer without a record",
      inputs: { answer: { status: "ok" }, at: NOW },
      view: { sentence: "the daemon refused the readiness read: ?" },
    },
    {
      name: "a reading taken 61 s ago",
      inputs: { answer: ok(RECORD), at: NOW - 61_000 },
      view: {
        light: null,
        verdict: "—",
        sentence: "the daemon has not answered since 1 min ago",
        act: null,
        findings: [],
        basis: "read 1 min ago · daemon 1.4.0",
      },
    },
    {
      name: "not ready: the third finding, blocking, is the prerequisite",
      inputs: { answer: ok(RECORD), at: NOW - 2000 },
      view: {
        light: "bad",
        verdict: "Not ready",
        sentence: "Nothing may run until you choose under Consent rails.",
        act: { kind: "open-panel", panel: "consent", label: "Open Consent rails" },
        findings: [
          { head: "[note] lan_off", sentence: "Sharing here is off." },
          { head: "[warning] slow_disk", sentence: "The disk is slow." },
          {
            head: "[blocking] consent_missing",
            sentence: "Nothing may run until you choose under Consent rails.",
          },
        ],
        basis: "read 2 s ago · daemon 1.4.2 · pool 2/3 live · light amber",
      },
    },
    {
      name: "ready, with the headline as its sentence and missing numbers as dashes",
      inputs: {
        answer: ok({ verdict: "ready", headline: "Your pool answers.", findings: [] }),
        at: NOW,
      },
      view: {
        light: "ok",
        verdict: "Ready",
        sentence: "Your pool answers.",
        act: null,
        findings: [],
        basis: "read 0 s ago · daemon 1.4.0 · pool —/— live · light —",
      },
    },
    {
      name: "attention",
      inputs: {
        answer: ok({
          verdict: "attention",
          findings: [{ severity: "note", code: "n", sentence: "S.", act: { kind: "retry" } }],
        }),
        at: NOW,
      },
      view: {
        light: "busy",
        verdict: "Ready, with a note",
        sentence: "S.",
        act: { kind: "retry", label: "Check again" },
      },
    },
    {
      name: "an unknown verdict",
      inputs: { answer: ok({ verdict: "later", findings: [] }), at: NOW },
      view: { light: null, verdict: "—" },
    },
    {
      name: "an act for a section outside the six has no button",
      inputs: {
        answer: ok({
          verdict: "not-ready",
          findings: [
            { severity: "blocking", code: "p", act: { kind: "open-panel", panel: "pools" } },
          ],
        }),
        at: NOW,
      },
      view: { act: null },
    },
    {
      name: "a hub restart on a machine that did not create its pool has no button",
      inputs: {
        answer: ok({
          verdict: "not-ready",
          findings: [{ severity: "blocking", code: "hub_down", act: { kind: "kickstart-hub" } }],
        }),
        at: NOW,
        canRestartHub: true,
      },
      view: { act: null },
    },
  ];
  for (const { name, inputs, view } of cases) {
    const drawn = readyCardView({ ...BASE, ...inputs });
    for (const [key, value] of Object.entries(view))
      assert.deepEqual(drawn[key], value, `${name}: ${key}`);
  }
});

const CHAT_ENTRY = {
  id: "tiny-chat",
  displayName: "Tiny Chat",
  kind: "chat",
  sizeBytes: 700_400_000,
  license: { name: "Apache-2.0", url: "https://example.org/apache", acceptanceRequired: false },
  installed: false,
};

const catalog = (entries, installsConfigured = true) => ({
  httpStatus: 200,
  body: { installsConfigured, entries },
});
const models = (list) => ({ httpStatus: 200, body: { models: list } });

const NO_MODEL = ok({
  verdict: "not-ready",
  findings: [{ severity: "blocking", code: "no_model_installed", sentence: "No chat model yet." }],
});

const OFFER_READINGS = {
  answer: NO_MODEL,
  at: NOW,
  now: NOW,
  isHub: true,
  models: models([{ kind: "embedding", name: "e" }]),
  catalog: catalog([
    { ...CHAT_ENTRY, id: "big", displayName: "Big", sizeBytes: 9e9 },
    { ...CHAT_ENTRY, id: "gated", sizeBytes: 1, license: { acceptanceRequired: true } },
    { ...CHAT_ENTRY, id: "embed", kind: "embedding", sizeBytes: 2 },
    CHAT_ENTRY,
  ]),
};

test("the default entry is the smallest chat entry whose licence asks no separate acceptance", () => {
  assert.equal(defaultCatalogEntry(OFFER_READINGS.catalog.body).id, "tiny-chat");
  const kindless = { ...CHAT_ENTRY, id: "kindless", sizeBytes: 5 };
  delete kindless.kind;
  assert.equal(defaultCatalogEntry({ entries: [CHAT_ENTRY, kindless] }).id, "kindless");
  assert.equal(defaultCatalogEntry({ entries: [] }), null);
  assert.equal(defaultCatalogEntry(null), null);
});

test("the daemon's readiness comes before the offer unless only the missing model blocks", () => {
  const cases = [
    [{ answer: null, at: null }, true],
    [{ answer: { status: "refused", code: "busy" }, at: NOW }, true],
    [{ answer: { status: "refused", code: "unknown_control_verb" }, at: NOW }, false],
    [{ answer: { status: "refused", code: "unknown_control_verb" }, at: NOW - 61_000 }, true],
    [{ answer: NO_MODEL, at: NOW - 61_000 }, true],
    [{ answer: NO_MODEL, at: NOW }, false],
    [
      {
        answer: ok({
          findings: [
            { severity: "blocking", code: "no_model_installed" },
            { severity: "blocking", code: "hub_down" },
          ],
        }),
        at: NOW,
      },
      true,
    ],
    [{ answer: ok({ findings: [{ severity: "warning", code: "hub_down" }] }), at: NOW }, false],
  ];
  for (const [readings, first] of cases) {
    assert.equal(readinessComesFirst({ ...readings, now: NOW }), first, JSON.stringify(readings));
  }
});

test("the offer holds the card only on the hub, with both reads answered, an install lane and no chat model", () => {
  assert.equal(firstAnswerOffer(OFFER_READINGS)?.id, "tiny-chat");
  const cases = [
    ["not the hub", { isHub: false }],
    ["readiness comes first", { answer: null }],
    ["models not read", { models: null }],
    ["models refused by the hub", { models: { httpStatus: 500, body: {} } }],
    ["catalog not read", { catalog: null }],
    ["no install lane", { catalog: catalog([CHAT_ENTRY], false) }],
    ["a chat model exists", { models: models([{ name: "m" }]) }],
    [
      "no suitable entry",
      { catalog: catalog([{ ...CHAT_ENTRY, license: { acceptanceRequired: true } }]) },
    ],
    ["already installed", { catalog: catalog([{ ...CHAT_ENTRY, installed: true }]) }],
    ["registered", { catalog: catalog([{ ...CHAT_ENTRY, install: { state: "registered" } }]) }],
  ];
  for (const [name, changes] of cases) {
    assert.equal(firstAnswerOffer({ ...OFFER_READINGS, ...changes }), null, name);
  }
});

test("the offer's card: installing lights busy, otherwise it offers the install with its licence", () => {
  const view = (entry) => readyCardView({ ...BASE, answer: NO_MODEL, at: NOW, offer: entry });
  const offered = view(CHAT_ENTRY);
  assert.equal(offered.light, "bad");
  assert.equal(offered.verdict, "Not ready");
  assert.equal(
    offered.sentence,
    "No chat model is installed on this pool yet. Tiny Chat installs to this pool's hub on this machine — 700 MB, Apache-2.0.",
  );
  assert.equal(offered.act.label, "Install Tiny Chat · accepts Apache-2.0");
  assert.equal(
    offered.basis,
    "the hub's catalog · installs run on this machine · Apache-2.0: https://example.org/apache",
  );
  // The daemon's findings rows stay beside the offer.
  assert.deepEqual(offered.findings, [
    { head: "[blocking] no_model_installed", sentence: "No chat model yet." },
  ]);

  const downloading = view({
    ...CHAT_ENTRY,
    install: { state: "downloading", bytesReceived: 120_300_000 },
  });
  assert.equal(downloading.light, "busy");
  assert.equal(downloading.verdict, "Getting ready");
  assert.equal(downloading.sentence, "Installing Tiny Chat — downloading 120 MB of 700 MB.");
  assert.equal(downloading.act, null);
  assert.equal(
    view({ ...CHAT_ENTRY, install: { state: "queued" } }).sentence,
    "Installing Tiny Chat — queued on the hub.",
  );
  assert.equal(
    view({ ...CHAT_ENTRY, install: { state: "verifying" } }).sentence,
    "Installing Tiny Chat — checking its digest.",
  );
  assert.equal(
    view({ ...CHAT_ENTRY, install: { state: "failed", errorCode: "digest_mismatch" } }).sentence,
    "Tiny Chat did not install (digest_mismatch).",
  );
  assert.equal(
    view({ ...CHAT_ENTRY, install: { state: "failed" } }).sentence,
    "Tiny Chat did not install (no reason given).",
  );

  // While the offer holds the card there is no current reading for the main action.
  assert.equal(
    currentReadinessRecord({ answer: NO_MODEL, at: NOW, now: NOW, offer: CHAT_ENTRY }),
    null,
  );
  assert.equal(
    currentReadinessRecord({ answer: NO_MODEL, at: NOW, now: NOW, offer: null }),
    NO_MODEL.readiness,
  );
  assert.equal(
    currentReadinessRecord({ answer: NO_MODEL, at: NOW - 61_000, now: NOW, offer: null }),
    null,
  );
});

test("the Ask's hold sentence, by what stands between the pool and a first answer", () => {
  const installing = catalog([{ ...CHAT_ENTRY, install: { state: "queued" } }]);
  const cases = [
    ["a machine that is not the hub", { isHub: false }, null],
    ["models not read", { models: null }, null],
    ["a chat model exists", { models: models([{ kind: "chat" }]) }, null],
    [
      "the offer shows",
      {},
      "No chat model is installed on this pool yet — the card beside this installs one.",
    ],
    [
      "the offer installs",
      { catalog: installing },
      "Tiny Chat is still installing (queued on the hub) — ask again when the card beside this says it is ready.",
    ],
    [
      "readiness comes first",
      { answer: null },
      "This pool cannot answer yet — see the card beside this.",
    ],
    [
      "catalog not read",
      { catalog: null },
      "No chat model is installed on this pool yet, and its catalog has not been read — ask again in a moment.",
    ],
    [
      "no install lane",
      { catalog: catalog([CHAT_ENTRY], false) },
      "No chat model is installed on this pool yet, and this hub has no install lane, so one cannot be installed from here.",
    ],
    [
      "nothing to offer",
      { catalog: catalog([]) },
      "No chat model is installed on this pool yet, and nothing in this hub's catalog can be offered here (a chat model whose licence asks no separate acceptance).",
    ],
    [
      "registered but not listed",
      { catalog: catalog([{ ...CHAT_ENTRY, install: { state: "registered" } }]) },
      "A chat model is registered on this pool's hub but has not appeared in its model list.",
    ],
  ];
  for (const [name, changes, sentence] of cases) {
    assert.equal(firstAnswerAskHold({ ...OFFER_READINGS, ...changes }), sentence, name);
  }
});

test("the notes of a hub restart and of the offer's install", () => {
  assert.equal(
    hubRestartNote({ units: [{ label: "hub", action: "restarted" }, { label: "database" }] }),
    "restart requested: hub restarted, database ? · reading again…",
  );
  const cases = [
    [
      { status: "fulfilled", value: { httpStatus: 202, body: { status: "queued" } } },
      {
        text: "Tiny Chat: queued · licence Apache-2.0 accepted and recorded on the hub",
        sticky: false,
      },
    ],
    [
      { status: "fulfilled", value: { httpStatus: 200, body: { status: "already-registered" } } },
      {
        text: "Tiny Chat: already-registered · licence Apache-2.0 accepted and recorded on the hub",
        sticky: false,
      },
    ],
    [
      { status: "fulfilled", value: { httpStatus: 409, body: { code: "install_busy" } } },
      { text: "the hub did not take the install: install_busy", sticky: true },
    ],
    [
      { status: "fulfilled", value: { httpStatus: 200, body: { status: "refused" } } },
      { text: "the hub did not take the install: refused", sticky: true },
    ],
    [
      { status: "fulfilled", value: { httpStatus: 500 } },
      { text: "the hub did not take the install: 500", sticky: true },
    ],
    [
      { status: "fulfilled", value: null },
      { text: "the hub did not take the install: ?", sticky: true },
    ],
    [
      { status: "rejected", words: "operator_views_elsewhere: no" },
      { text: "install: operator_views_elsewhere: no", sticky: true },
    ],
  ];
  for (const [settlement, note] of cases)
    assert.deepEqual(installNote(CHAT_ENTRY, settlement), note);
});

const CARD_MARKUP = `<!doctype html><html><body>
<div id="surface"><section id="surface-ready">
<span id="ready-light"></span><p id="ready-verdict">—</p><p id="ready-sentence">the daemon has not answered yet</p>
<button id="ready-act-button" hidden></button><button id="ready-check-button">Check again</button>
<button id="ready-findings-toggle" aria-expanded="false" hidden>Every finding</button>
<ul id="ready-findings" hidden></ul><p id="ready-note"></p><p id="ready-basis">—</p>
</section></div>
<div id="depth" hidden></div><div id="join-panel" hidden></div>
</body></html>`;

// The card on a small document with a native side answering from `answers` (a value, an
// Error for a refusal, or a function of the call) and the card's dependencies around it.
function cardPage(answers, options = {}) {
  const doc = parseDocument(CARD_MARKUP);
  const clock = createFakeClock(NOW);
  const calls = [];
  const shown = [];
  const element = (id) => {
    const found = doc.getElementById(id);
    if (!found) throw new Error(`missing element ${id}`);
    return found;
  };
  const deps = {
    doc,
    clock: clock.env,
    element,
    setText: (id, text) => {
      element(id).textContent = text;
    },
    invoke: (command, payload) => {
      calls.push(command);
      const answer =
        typeof answers[command] === "function" ? answers[command](payload) : answers[command];
      return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve(answer);
    },
    lastIdentity: () => ({ identityPointerPresent: true }),
    lastStatus: () => ({ software: { agentVersion: "1.4.0" } }),
    vocabulary: () => ({ autostartItem: "autostart entry" }),
    showDepth: (inDepth) => shown.push(["depth", inDepth]),
    showDepthSection: (name) => shown.push(["section", name]),
  };
  const card = createReadinessCardView({ ...deps, ...options });
  card.wireReady();
  const text = (id) => doc.getElementById(id).textContent;
  return {
    doc,
    clock,
    calls,
    shown,
    card,
    text,
    named: (command) => calls.filter((c) => c === command).length,
  };
}

const HUB_DOWN = ok({
  verdict: "not-ready",
  findings: [
    {
      severity: "blocking",
      code: "hub_down",
      sentence: "The hub is down.",
      act: { kind: "kickstart-hub" },
    },
  ],
});

test("the card's act runs the hub restart, reads again at 3, 8 and 15 s, and keeps a refusal on its note", async () => {
  const answers = {
    hub_pool_record: { isHub: true },
    readiness_read: HUB_DOWN,
    hub_kickstart: new Error("hub_restart_busy: a restart is already running"),
  };
  const w = cardPage(answers, { acts: { hubRestart: true } });
  await w.card.refreshPoolRecord();
  const act = w.doc.getElementById("ready-act-button");
  assert.equal(act.hidden, false);
  assert.equal(act.textContent, "Restart the hub");
  assert.equal(w.doc.getElementById("ready-light").classList.contains("bad"), true);
  act.click();
  await w.clock.flush();
  assert.equal(
    w.text("ready-note"),
    "restart refused: hub_restart_busy: a restart is already running",
  );
  assert.equal(act.disabled, false);
  const before = w.named("readiness_read");
  await w.clock.advance(20_000);
  assert.equal(w.named("readiness_read") - before, 3);
  // The refusal's note outlives the readings; only the user's next act clears it.
  assert.equal(
    w.text("ready-note"),
    "restart refused: hub_restart_busy: a restart is already running",
  );
  w.doc.getElementById("ready-check-button").click();
  await w.clock.flush();
  assert.equal(w.text("ready-note"), "");

  // A restart that is answered leaves a progress note that goes with the next reading.
  answers.hub_kickstart = { units: [{ label: "hub", action: "restarted" }] };
  act.click();
  await w.clock.flush();
  assert.equal(w.text("ready-note"), "restart requested: hub restarted · reading again…");
  await w.clock.advance(3000);
  assert.equal(w.text("ready-note"), "");
});

test("with the hub restart switched off on the native side, the restart act has no button", async () => {
  const w = cardPage({ hub_pool_record: { isHub: true }, readiness_read: HUB_DOWN }, { acts: { hubRestart: false } });
  await w.card.refreshPoolRecord();
  assert.equal(w.doc.getElementById("ready-act-button").hidden, true);
  assert.equal(w.text("ready-sentence"), "The hub is down.");
});

test("a refused read keeps the last answer; the findings toggle shows and hides the rows", async () => {
  let answer = ok(RECORD);
  const w = cardPage({ hub_pool_record: new Error("no record"), readiness_read: () => answer });
  await w.card.refreshPoolRecord();
  assert.equal(w.text("ready-verdict"), "Not ready");
  assert.equal(w.text("ready-act-button"), "Open Consent rails");
  const toggle = w.doc.getElementById("ready-findings-toggle");
  const rows = w.doc.getElementById("ready-findings");
  assert.equal(toggle.hidden, false);
  assert.equal(rows.hidden, true);
  assert.equal(rows.children.length, 3);
  toggle.click();
  assert.equal(toggle.getAttribute("aria-expanded"), "true");
  assert.equal(rows.hidden, false);
  answer = new Error("the daemon control socket is unreachable: gone");
  await w.card.refreshReadiness();
  assert.equal(w.text("ready-verdict"), "Not ready");
  assert.equal(rows.hidden, false);
  // The act opens Depth on its section.
  w.doc.getElementById("ready-act-button").click();
  assert.deepEqual(w.shown, [
    ["depth", true],
    ["section", "consent"],
  ]);
  // Once stale, the dash and no act, never the old verdict.
  await w.clock.advance(61_000);
  await w.card.refreshReadiness();
  assert.equal(w.text("ready-verdict"), "—");
  assert.equal(w.text("ready-sentence"), "the daemon has not answered since 1 min ago");
  assert.equal(w.doc.getElementById("ready-act-button").hidden, true);
  assert.equal(w.card.currentReadiness(), null);
});

test("of two reads answering out of order, the older one never draws over the newer", async () => {
  const held = [];
  const w = cardPage({
    hub_pool_record: { isHub: false },
    readiness_read: () => {
      const read = deferred();
      held.push(read);
      return read.promise;
    },
  });
  const older = w.card.refreshReadiness();
  const newer = w.card.refreshReadiness();
  held[1].resolve(ok(RECORD));
  await newer;
  assert.equal(w.text("ready-verdict"), "Not ready");
  assert.equal(w.text("ready-sentence"), "Nothing may run until you choose under Consent rails.");
  held[0].resolve(ok({ verdict: "ready", answers: true, headline: "Your pool can answer.", findings: [] }));
  await older;
  assert.equal(w.text("ready-verdict"), "Not ready", "the older answer is dropped");
  assert.equal(w.card.readingCount(), 1);

  // A refusal that comes late is dropped the same way; a current one is shown.
  const lateRefusal = w.card.refreshReadiness();
  const current = w.card.refreshReadiness();
  held[3].resolve(ok(RECORD));
  await current;
  held[2].reject("Resource temporarily unavailable (os error 11)");
  await lateRefusal;
  assert.equal(w.text("ready-sentence"), "Nothing may run until you choose under Consent rails.");
  const failing = w.card.refreshReadiness();
  held[4].reject("Resource temporarily unavailable (os error 11)");
  await failing;
  assert.equal(w.card.readingCount(), 3);
});

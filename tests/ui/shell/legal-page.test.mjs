// The "Before you start" card on the real markup: it asks at start when the agent's legal
// status says so and holds the rest of the page inert, Agree records the answer and steps
// aside, Decline switches Contribute off for this open, Quit sends back a stop's refusal, the
// reader shows a document as text, and a notice stands beside its control once, on screen
// before it is recorded.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startPage } from "../../../ui/main.js";
import { createFakeClock } from "../support/fake-clock.mjs";
import { parseDocument } from "../support/mini-dom.mjs";
import {
  drain, MARKUP, QUIET_ANSWERS, scriptedNative, START_TIME, startOnMarkup,
} from "../support/page-harness.mjs";
import { LEGAL_WORDS } from "../../../ui/modules/shell/legal.js";

const RECORD = Object.freeze({
  accepted: { eula: "2025.1", terms: "2025.1", privacy: "2025.1" },
  acceptedAt: "2025-06-01T09:30:00Z",
  surface: "first-run",
  noticesSeen: {},
});

function legalStatus(fields = {}) {
  return {
    schemaVersion: "zelph.legal-status/1",
    gating: { active: true, reason: "bundle", bundle: "/usr/share/wendlefax/legal" },
    documentsVersion: "2025.2",
    pending: [],
    record: null,
    documents: [{ key: "eula", title: "End User Licence Agreement", link: "https://example.org/eula" }],
    createAndJoin: "allowed",
    publicPoolJoin: "allowed",
    ...fields,
  };
}

const ASKING_FIRST = legalStatus({ pending: ["eula", "terms", "privacy"] });
const ACCEPTED = legalStatus({ record: { ...RECORD, accepted: { eula: "2025.2", terms: "2025.2", privacy: "2025.2" } } });
const ASKING_AGAIN = legalStatus({ pending: ["terms"], record: RECORD, summary: " The Terms now name the relay. " });

const OK_STATUS = Object.freeze({
  status: "ok",
  nodeId: "node-1",
  policyStatus: "loaded",
  policy: { enabled: true, idleSeconds: 300, onlyOnAc: true, minBatteryPercent: 20, revision: "r1" },
  policyTarget: { nodeId: "node-1" },
  identity: { nodeId: "node-1", poolId: "pool-1" },
});

// The shell's listen function, with a way to emit what the native side would.
function nativeEvents() {
  const listeners = new Map();
  return {
    env: {
      canListen: () => true,
      listen: (event, handler) => {
        listeners.set(event, [...(listeners.get(event) ?? []), handler]);
        return Promise.resolve(() => {});
      },
    },
    emit: (event, payload) => (listeners.get(event) ?? []).forEach((handler) => handler(payload)),
  };
}

function inertIds(doc) {
  return doc.body.children.filter((child) => child.inert).map((child) => child.id || child.tagName);
}

function tick(page, ...ids) {
  for (const id of ids) page.byId(id).click();
}

test("the card asks at start, holds the page inert and steps aside once the answer is recorded", async () => {
  const events = nativeEvents();
  const page = startOnMarkup(
    {
      legal_status: [ASKING_FIRST, ACCEPTED],
      legal_accept: { status: "ok" },
      control_status: OK_STATUS,
      control_policy_write: { status: "ok" },
    },
    events.env,
  );
  await page.started.settled;
  const layer = page.byId("legal-card-layer");
  assert.equal(layer.hidden, false);
  assert.deepEqual(inertIds(page.doc), [
    "DIV",
    "close-notice",
    "window-only",
    "surface",
    "depth",
    "FOOTER",
    "legal-decline-note",
    "legal-document-layer",
    "screen-approval-layer",
    "SCRIPT",
  ]);
  assert.equal(page.started.legal.standing.asking, true);
  assert.equal(page.doc.activeElement.id, "legal-box-beta");
  assert.equal(page.byId("legal-decline").hidden, true, "Decline is for the re-ask only");
  assert.equal(page.byId("legal-what-changed").hidden, true);
  assert.equal(
    page.text("legal-small-print"),
    "Your answer is saved on this Linux machine with the documents' versions. Nothing is sent to us.",
  );

  // The tray's Contribute writes nothing while the card asks.
  events.emit("contribute-from-the-tray", { enabled: false });
  await drain();
  assert.equal(
    page.text("toggle-outcome"),
    "Contribute in the menu changed nothing: answer Before you start first.",
  );
  assert.equal(page.named("control_policy_write").length, 0);

  tick(page, "legal-box-beta", "legal-box-terms");
  assert.equal(page.byId("legal-agree").disabled, true);
  assert.equal(page.byId("legal-agree-hint").hidden, false);
  page.started.legal.agreeAndContinue();
  await drain();
  assert.equal(page.named("legal_accept").length, 0, "two ticks send nothing");
  tick(page, "legal-box-responsible");
  assert.equal(page.byId("legal-agree").disabled, false);
  assert.equal(page.byId("legal-agree-hint").hidden, true);

  await page.press("legal-agree");
  assert.deepEqual(page.named("legal_accept").map((c) => c.payload), [{ version: "2025.2", ask: "first" }]);
  assert.equal(layer.hidden, true);
  assert.deepEqual(inertIds(page.doc), []);
  assert.equal(page.started.legal.standing.asking, false);
  assert.equal(
    page.text("legal-about-line"),
    "Accepted on this device: End User Licence Agreement 2025.2, terms 2025.2, privacy 2025.2 — on 2025-06-01 09:30:00 UTC.",
  );
});

test("an accept that timed out but was recorded steps aside; one that was not says so", async () => {
  const timedOut = startOnMarkup({
    legal_status: [ASKING_FIRST, ACCEPTED],
    legal_accept: new Error("legal_agent_timeout: the agent's legal verb did not answer within 10 s and was stopped"),
  });
  await timedOut.started.settled;
  tick(timedOut, "legal-box-beta", "legal-box-responsible", "legal-box-terms");
  await timedOut.press("legal-agree");
  assert.equal(timedOut.byId("legal-card-layer").hidden, true);

  const unrecorded = startOnMarkup({
    legal_status: [ASKING_FIRST, ASKING_FIRST],
    legal_accept: { status: "ok" },
  });
  await unrecorded.started.settled;
  tick(unrecorded, "legal-box-beta", "legal-box-responsible", "legal-box-terms");
  await unrecorded.press("legal-agree");
  assert.equal(unrecorded.byId("legal-card-layer").hidden, false);
  assert.equal(unrecorded.text("legal-outcome"), "The agent did not record the answer; nothing changed.");
  assert.equal(unrecorded.byId("legal-box-beta").disabled, false, "the card is unlocked again");

  const refused = startOnMarkup({
    legal_status: [ASKING_FIRST, new Error("the agent refused: busy")],
    legal_accept: new Error("the agent refused: disk full"),
  });
  await refused.started.settled;
  tick(refused, "legal-box-beta", "legal-box-responsible", "legal-box-terms");
  await refused.press("legal-agree");
  assert.equal(refused.byId("legal-card-layer").hidden, false, "no reading: the card stays");
  assert.equal(refused.text("legal-outcome"), "the agent refused: disk full");
});

test("Decline switches Contribute off, stays closed for this open and asks again at the next", async () => {
  const page = startOnMarkup({
    legal_status: ASKING_AGAIN,
    control_status: OK_STATUS,
    control_policy_write: { status: "ok" },
  });
  await page.started.settled;
  assert.equal(page.byId("legal-card-layer").hidden, false);
  assert.equal(page.byId("legal-decline").hidden, false);
  assert.equal(page.text("legal-what-changed"), "What changed: The Terms now name the relay.");

  await page.press("legal-decline");
  assert.equal(page.byId("legal-card-layer").hidden, true);
  assert.equal(page.byId("legal-decline-note").hidden, false);
  assert.equal(
    page.text("legal-decline-words"),
    "You declined the new version: Contribute is off on this device, and Wendlefax asks again when it next opens.",
  );
  const writes = page.named("control_policy_write");
  assert.equal(writes.length, 1);
  assert.equal(writes[0].payload.policy.enabled, false);
  assert.match(page.text("legal-about-line"), /You declined the new version for this open; Wendlefax asks again when it next opens\.$/);

  await page.started.legal.refreshLegal();
  assert.equal(page.byId("legal-card-layer").hidden, true, "a reading in the same open keeps it closed");

  page.doc.visibilityState = "hidden";
  page.doc.body.dispatch("visibilitychange");
  page.doc.visibilityState = "visible";
  page.doc.body.dispatch("visibilitychange");
  await page.clock.flush();
  assert.equal(page.byId("legal-card-layer").hidden, false, "the next open asks again");
  assert.equal(page.byId("legal-decline-note").hidden, true);
});

test("Decline before this machine's policy was read changes nothing and says so", async () => {
  const page = startOnMarkup({ legal_status: ASKING_AGAIN });
  await page.started.settled;
  await page.press("legal-decline");
  assert.equal(page.text("legal-decline-words"), "Contribute is unchanged until the background agent answers.");
  assert.equal(page.named("control_policy_write").length, 0);
});

test("Quit shows a stop's refusal and the next press quits anyway with the words shown", async () => {
  const page = startOnMarkup({
    legal_status: ASKING_FIRST,
    app_quit: [new Error("stop_busy: a stop is running"), new Error("stop_failed: the hub did not stop"), null],
  });
  await page.started.settled;
  await page.press("legal-quit");
  assert.equal(page.text("legal-outcome"), "stop_busy: a stop is running");
  await page.press("legal-quit");
  assert.equal(
    page.text("legal-outcome"),
    "Wendlefax did not quit — the stop did not finish: stop_failed: the hub did not stop. Press Quit Wendlefax again to quit anyway.",
  );
  await page.press("legal-quit");
  assert.deepEqual(page.named("app_quit").map((c) => c.payload), [
    { anyway: false },
    { anyway: false },
    { anyway: true, shown: "stop_failed: the hub did not stop" },
  ]);
});

test("the reader shows a document as text above the card and Escape closes it", async () => {
  const page = startOnMarkup({
    legal_status: ASKING_FIRST,
    legal_document: [{ key: "eula", text: "<h1>Licence</h1>" }, new Error("legal_document_unbundled: this install carries no bundled copy of the documents")],
  });
  await page.started.settled;
  const eula = page.byId("legal-card-layer").querySelector('[data-legal-document="eula"]');
  eula.click();
  assert.equal(page.text("legal-document-text"), "Reading the copy that came with Wendlefax…");
  await page.clock.flush();
  assert.deepEqual(page.named("legal_document").map((c) => c.payload), [{ key: "eula" }]);
  assert.equal(page.text("legal-document-title"), "End User Licence Agreement");
  assert.equal(page.text("legal-document-text"), "<h1>Licence</h1>");
  assert.equal(page.byId("legal-document-text").children.length, 0, "never markup");
  assert.equal(page.byId("legal-card-layer").inert, true);
  assert.equal(page.byId("legal-document-layer").inert, false);

  const escape = page.byId("legal-document-close").dispatch("keydown", { key: "Escape" });
  assert.equal(escape.defaultPrevented, true);
  assert.equal(page.byId("legal-document-layer").hidden, true);
  assert.equal(page.byId("legal-card-layer").hidden, false);
  assert.equal(page.byId("legal-card-layer").inert, false);
  assert.equal(page.doc.activeElement.id, "legal-box-beta", "the focus goes back");

  eula.click();
  await page.clock.flush();
  assert.equal(
    page.text("legal-document-text"),
    "This install carries no copy of this document to read offline (legal_document_unbundled: this " +
      "install carries no bundled copy of the documents). It is published at https://example.org/eula",
  );
});

test("Review terms opens the card with the record and Close; closing reads again", async () => {
  const page = startOnMarkup({ legal_status: ACCEPTED });
  await page.started.settled;
  assert.equal(page.byId("legal-card-layer").hidden, true);
  await page.press("legal-review-button");
  assert.equal(page.byId("legal-card-layer").hidden, false);
  assert.equal(page.byId("legal-ask").hidden, true);
  assert.equal(page.byId("legal-agree").hidden, true);
  assert.equal(page.byId("legal-close").hidden, false);
  assert.equal(page.text("legal-review-line"), page.text("legal-about-line"));
  assert.equal(page.doc.activeElement.id, "legal-close");
  page.byId("legal-close").dispatch("keydown", { key: "Escape" });
  await page.clock.flush();
  assert.equal(page.byId("legal-card-layer").hidden, true);
  assert.equal(page.named("legal_status").length, 2);
});

test("a status that cannot be read shows no card and the About line says why", async () => {
  const other = startOnMarkup({ legal_status: { schemaVersion: "zelph.legal-status/9", pending: ["eula"] } });
  await other.started.settled;
  assert.equal(other.byId("legal-card-layer").hidden, true);
  assert.equal(other.started.legal.standing.read, true);
  assert.equal(other.text("legal-about-line"), "What this device has accepted could not be read: the agent answered in another shape");
});

test("a due notice stands beside its control for this open and is recorded once", async () => {
  const page = startOnMarkup({
    legal_status: [ACCEPTED, { ...ACCEPTED, record: { ...ACCEPTED.record, noticesSeen: { contribute: "2025.2" } } }],
    legal_notice_seen: { status: "ok" },
  });
  await page.started.settled;
  const notice = page.byId("notice-contribute");
  assert.equal(notice.hidden, true);
  page.started.legal.offerNotice("contribute");
  assert.equal(notice.hidden, false);
  assert.match(notice.textContent, /^When your limits allow \(idle, plugged in, not too warm\), this Linux machine runs work for your pool\./);
  await page.clock.flush();
  assert.deepEqual(page.named("legal_notice_seen").map((c) => c.payload), [{ notice: "contribute", version: "2025.2" }]);
  assert.equal(page.named("legal_status").length, 2);
  assert.equal(notice.hidden, false, "recorded, it still stands for this open");
  page.started.legal.offerNotice("contribute");
  page.started.legal.offerNotice("sealed-storage");
  await page.clock.flush();
  assert.equal(page.named("legal_notice_seen").length, 2);
  assert.equal(page.byId("notice-sealed-storage").hidden, false);
});

test("the card's markup carries its words byte for byte", () => {
  const page = startOnMarkup({});
  const card = page.byId("legal-card-layer");
  const words = (node) => node.textContent.replace(/\s+/g, " ").trim();
  assert.equal(words(card.querySelector(".eyebrow")), LEGAL_WORDS.eyebrow);
  assert.equal(words(card.querySelector("h2")), LEGAL_WORDS.title);
  assert.equal(words(card.querySelectorAll("p")[1]), LEGAL_WORDS.sentence);
  assert.deepEqual(
    card.querySelectorAll("label").map(words),
    [LEGAL_WORDS.boxBeta, LEGAL_WORDS.boxResponsible, LEGAL_WORDS.boxTerms],
  );
  const fixed = {
    "legal-agree": LEGAL_WORDS.agree,
    "legal-quit": LEGAL_WORDS.quit,
    "legal-decline": LEGAL_WORDS.decline,
    "legal-close": LEGAL_WORDS.close,
    "legal-review-button": LEGAL_WORDS.review,
    "legal-agree-hint": LEGAL_WORDS.agreeHint,
  };
  for (const [id, want] of Object.entries(fixed)) assert.equal(page.text(id), want, id);
});

// Each notice's control, turned on as the person would, on a page whose agent has not yet
// recorded any notice for this documents version.
const NOTICE_CONTROLS = [
  {
    notice: "contribute",
    words: /^When your limits allow \(idle, plugged in, not too warm\), this Linux machine runs work for your pool\./,
    turnOn: (page) => page.byId("contribute-toggle").click(),
  },
  {
    notice: "sealed-storage",
    words: /^Write your recovery codes down and keep them somewhere safe\./,
    turnOn: (page) => page.byId("seal-keyring-init-button").click(),
  },
  {
    notice: "public-pool",
    words: /^Your Linux machine will run the sandboxed work The Lunderby assigns/,
    turnOn: (page) => page.byId("public-toggle").click(),
  },
  {
    notice: "pool-mesh",
    words: /^Your devices will connect across the internet directly where they can/,
    turnOn: (page) => page.byId("rail-mesh").click(),
  },
  {
    notice: "connected-apps",
    words: /^Requests from connected apps pass through your pool's hub, which can read them\./,
    turnOn: (page) => page.byId("rail-app-connections").click(),
  },
];

const NOTHING_SEEN = legalStatus({ record: { ...RECORD, noticesSeen: {} } });

test("each notice is put on screen beside its control before it is recorded as seen", async () => {
  for (const { notice, words, turnOn } of NOTICE_CONTROLS) {
    // What the notice's place showed at the moment the agent was asked to record it.
    const shownWhenRecorded = [];
    const page = startOnMarkup({
      legal_status: NOTHING_SEEN,
      legal_notice_seen: (request) => {
        const place = page.byId(`notice-${request.notice}`);
        shownWhenRecorded.push({ notice: request.notice, hidden: place.hidden, words: place.textContent });
        return { status: "ok" };
      },
      control_status: {
        ...OK_STATUS,
        policy: { ...OK_STATUS.policy, enabled: false, mesh: false, appConnections: false },
        seal: { keyring: { present: false } },
      },
      control_policy_write: { status: "ok" },
      seal_keyring_init: { recoveryCodes: ["code-one"], custody: "keychain" },
    });
    await page.started.settled;
    const place = page.byId(`notice-${notice}`);
    assert.equal(place.hidden, true, notice);
    assert.equal(place.textContent, "", notice);

    turnOn(page);
    await page.clock.flush();
    assert.equal(place.hidden, false, notice);
    assert.match(place.textContent, words, notice);
    assert.equal(shownWhenRecorded.length, 1, notice);
    assert.equal(shownWhenRecorded[0].notice, notice);
    assert.equal(shownWhenRecorded[0].hidden, false, `${notice} was on screen when recorded`);
    assert.equal(shownWhenRecorded[0].words, place.textContent, notice);
    assert.deepEqual(page.named("legal_notice_seen").map((c) => c.payload), [{ notice, version: "2025.2" }]);
  }
});

test("a notice with no place on the page stops the page instead of being recorded", () => {
  for (const { notice } of NOTICE_CONTROLS) {
    const markup = MARKUP.replace(`id="notice-${notice}"`, 'data-was-a-notice=""');
    assert.notEqual(markup, MARKUP, notice);
    const doc = parseDocument(markup);
    const clock = createFakeClock(START_TIME);
    const native = scriptedNative({ ...QUIET_ANSWERS, legal_status: NOTHING_SEEN }, clock);
    assert.throws(
      () => startPage(doc, { call: native.call, canListen: () => false, clock: clock.env, storage: null }),
      { message: `the notice ${notice} has no place on the page` },
    );
    assert.equal(native.named("legal_notice_seen").length, 0);
  }
});

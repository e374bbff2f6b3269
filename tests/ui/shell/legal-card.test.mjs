// The "Before you start" card's rules and words: when it asks and how, what Agree, Quit and
// Decline send and decide, the About line, and when a notice is due.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  acceptedAtWords,
  agreeEnabled,
  cardAcceptRequest,
  creditsAcceptRequest,
  declinePausesPoolFeatures,
  legalCardMode,
  noticeDue,
  noticeVisible,
  publicJoinCardMode,
  publicJoinEnabled,
  publicJoinNeedsCard,
  publicJoinNeedsCredits,
  publicJoinStep,
  quitAfterRefusal,
  quitRequest,
  topLegalLayer,
  whatChanged,
} from "../../../ui/modules/shell/legal-card.js";
import {
  aboutLegalWords,
  declineOutcomeWords,
  documentUnreadableWords,
  noticeText,
  quitRefusalWords,
} from "../../../ui/modules/shell/legal.js";

const RECORD = Object.freeze({
  accepted: { eula: "2025.1", terms: "2025.1", privacy: "2025.1" },
  acceptedAt: "2026-09-27T12:00:00Z",
  surface: "first-run",
  noticesSeen: { contribute: "2025.1" },
});

function status(fields = {}) {
  return {
    schemaVersion: "zelph.legal-status/1",
    gating: { active: true, reason: "bundle", bundle: "/usr/share/wendlefax/legal" },
    documentsVersion: "2025.2",
    pending: [],
    record: null,
    documents: [
      { key: "eula", title: "End User Licence Agreement", link: "https://example.org/eula" },
      { key: "terms", title: "Terms of Service", link: "" },
    ],
    createAndJoin: "allowed",
    publicPoolJoin: "allowed",
    ...fields,
  };
}

test("the card asks only for the licence or the terms, first without a record, again with one", () => {
  const cases = [
    [null, "hidden"],
    [{ ...status({ pending: ["eula"] }), schemaVersion: "zelph.legal-status/2" }, "hidden"],
    [status({ pending: ["eula"], gating: { active: false } }), "hidden"],
    [status({ pending: ["privacy"] }), "hidden"],
    [status({ pending: ["credits", "privacy"], record: RECORD }), "hidden"],
    [status({ pending: ["terms"] }), "first"],
    [status({ pending: ["terms"], record: null, recordError: "unreadable" }), "first"],
    [status({ pending: ["privacy", "eula"], record: RECORD }), "again"],
  ];
  for (const [given, mode] of cases) assert.equal(legalCardMode(given), mode, JSON.stringify(given));
});

test("Agree waits for exactly three ticks; the request names the version and the ask", () => {
  assert.equal(agreeEnabled([true, true, false]), false);
  assert.equal(agreeEnabled([true, true]), false);
  assert.equal(agreeEnabled([true, true, true, true]), false);
  assert.equal(agreeEnabled([true, true, true]), true);
  assert.deepEqual(cardAcceptRequest(status(), "again"), { version: "2025.2", ask: "again" });
  assert.deepEqual(cardAcceptRequest({ schemaVersion: "zelph.legal-status/1" }, "first"), {
    version: "",
    ask: "first",
  });
  assert.throws(() => cardAcceptRequest(status(), "hidden"), {
    message: "the card is not showing; there is nothing to accept",
  });
  assert.deepEqual(creditsAcceptRequest(status()), { version: "2025.2", ask: "public-pool" });
});

test("the Lunderby join asks for the card, the Credits box, or nothing", () => {
  const notAllowed = status({ createAndJoin: "refused", pending: ["terms"] });
  const creditsOnly = status({ publicPoolJoin: "refused", record: RECORD });
  const cases = [
    // status, read, box ticked → needs card, needs credits, enabled, step
    [notAllowed, true, false, true, false, true, "card"],
    [creditsOnly, true, false, false, true, false, "wait"],
    [creditsOnly, true, true, false, true, true, "accept"],
    [status(), true, false, false, false, true, "join"],
    [null, false, false, false, false, true, "wait"],
    [null, true, false, false, false, true, "join"],
  ];
  for (const [given, read, box, card, credits, enabled, step] of cases) {
    const label = JSON.stringify([given?.createAndJoin, given?.publicPoolJoin, read, box]);
    assert.equal(publicJoinNeedsCard(given), card, label);
    assert.equal(publicJoinNeedsCredits(given), credits, label);
    assert.equal(publicJoinEnabled(given, box), enabled, label);
    assert.equal(publicJoinStep(given, read, box), step, label);
  }
  assert.equal(publicJoinCardMode(notAllowed), "first");
  assert.equal(publicJoinCardMode(status({ createAndJoin: "refused", record: RECORD })), "again");
});

test("what changed shows on the re-ask only, trimmed, never blank", () => {
  assert.equal(whatChanged(status({ summary: "  New credits rules.  " }), "again"), "New credits rules.");
  assert.equal(whatChanged(status({ summary: "New credits rules." }), "first"), null);
  assert.equal(whatChanged(status({ summary: "   " }), "again"), null);
  assert.equal(whatChanged(status({ summary: 7 }), "again"), null);
});

test("the About line says what is on record, and why when nothing could be read", () => {
  const read = (fields) => ({ read: true, status: null, error: null, declined: false, ...fields });
  const cases = [
    [{ read: false }, "Reading what this device has accepted…"],
    [read({ error: "the agent refused: no bundle" }), "What this device has accepted could not be read: the agent refused: no bundle"],
    [read({}), "What this device has accepted could not be read"],
    [read({ status: status() }), "Nothing is accepted on record on this device."],
    [
      read({ status: status({ record: RECORD }) }),
      "Accepted on this device: End User Licence Agreement 2025.1, Terms of Service 2025.1, privacy 2025.1 — on 2026-09-27 12:00:00 UTC.",
    ],
    [
      read({
        status: status({
          record: { accepted: { eula: "2", credits: "3", terms: "" }, creditsAcceptedAt: "2026-10-01T08:00:00Z" },
        }),
        declined: true,
      }),
      "Accepted on this device: End User Licence Agreement 2, credits 3 — at a time not recorded; " +
        "the Credits Terms on 2026-10-01 08:00:00 UTC. You declined the new version for this open; " +
        "Wendlefax asks again when it next opens.",
    ],
    [
      read({ status: status({ record: { ...RECORD, creditsAcceptedAt: RECORD.acceptedAt } }) }),
      "Accepted on this device: End User Licence Agreement 2025.1, Terms of Service 2025.1, privacy 2025.1 — on 2026-09-27 12:00:00 UTC.",
    ],
  ];
  for (const [reading, words] of cases) assert.equal(aboutLegalWords(reading), words);
  assert.equal(acceptedAtWords("2026-09-27 12:00"), "2026-09-27 12:00");
});

test("Decline switches each pool's Contribute off and reports what failed, never failing itself", async () => {
  const written = [];
  const ok = async (enabled) => written.push(enabled);
  const fails = async () => {
    throw "the daemon control socket is unreachable";
  };
  const cases = [
    [{ home: ok, publicPool: null }, { unanswered: [], unread: [] }],
    [{ home: fails, publicPool: "unread" }, { unanswered: ["home"], unread: ["public"] }],
    [{ home: "unread", publicPool: fails }, { unanswered: ["public"], unread: ["home"] }],
  ];
  for (const [writers, outcome] of cases) {
    assert.deepEqual(await declinePausesPoolFeatures(writers), outcome);
  }
  assert.deepEqual(written, [false]);
  assert.equal(
    declineOutcomeWords({ unanswered: [], unread: [] }),
    "You declined the new version: Contribute is off on this device, and Wendlefax asks again when it next opens.",
  );
  assert.equal(
    declineOutcomeWords({ unanswered: ["public"], unread: ["home"] }),
    "The Lunderby's Contribute could not be switched off: its background agent is not answering. " +
      "Contribute is unchanged until the background agent answers.",
  );
});

test("Quit sends back the first stop refusal and quits anyway after a second", () => {
  let state = { stopRefused: false, shown: null };
  assert.deepEqual(quitRequest(state), { anyway: false });
  state = quitAfterRefusal(state, "stop_failed: the hub did not stop");
  assert.deepEqual(state, { stopRefused: true, shown: "stop_failed: the hub did not stop" });
  assert.deepEqual(quitRequest(state), { anyway: true, shown: "stop_failed: the hub did not stop" });
  state = quitAfterRefusal(state, "stop_failed: something else");
  assert.deepEqual(quitRequest(state), { anyway: true });
  state = quitAfterRefusal(state, "stop_busy: a stop is running");
  assert.deepEqual(quitRequest(state), { anyway: false }, "a busy stop does not quit anyway");
  assert.equal(quitRefusalWords(false, "app_busy: an install runs"), "app_busy: an install runs");
  assert.equal(
    quitRefusalWords(true, "stop_failed: x"),
    "Wendlefax did not quit — the stop did not finish: stop_failed: x. Press Quit Wendlefax again to quit anyway.",
  );
});

test("a notice is due until this version showed it, and stands only for this open", () => {
  const seen = status({ record: RECORD, documentsVersion: "2025.1" });
  assert.equal(noticeDue(seen, "contribute"), false);
  assert.equal(noticeDue(seen, "sealed-storage"), true);
  assert.equal(noticeDue(status({ record: RECORD }), "contribute"), true, "a new version asks again");
  assert.equal(noticeDue(status({ documentsVersion: "" }), "contribute"), false);
  assert.equal(noticeDue(status({ gating: { active: false } }), "contribute"), false);
  assert.equal(noticeVisible(seen, "contribute", new Set(["contribute"])), true);
  assert.equal(noticeVisible(null, "contribute", new Set(["contribute"])), false);
  assert.equal(
    noticeText("public-pool", "Linux machine"),
    "Your Linux machine will run the sandboxed work The Lunderby assigns, within the posted " +
      "limits and always after your own pool's work. Beta credits are not money: no cash value, never paid out.",
  );
  assert.match(noticeText("contribute", "PC"), /^When your limits allow \(idle, plugged in, not too warm\), this PC runs work/);
});

test("an unreadable document names the error and, when listed, where it is published", () => {
  assert.equal(
    documentUnreadableWords("legal_document_unbundled: this install carries no bundled copy of the documents", "https://example.org/eula"),
    "This install carries no copy of this document to read offline (legal_document_unbundled: " +
      "this install carries no bundled copy of the documents). It is published at https://example.org/eula",
  );
  assert.equal(
    documentUnreadableWords("x", null),
    "This install carries no copy of this document to read offline (x).",
  );
});

test("the reader's layer is on top while it shows, else the card's, else none", () => {
  const rows = [
    [false, false, null],
    [true, false, "legal-card-layer"],
    [false, true, "legal-document-layer"],
    [true, true, "legal-document-layer"],
  ];
  for (const [card, reader, top] of rows) assert.equal(topLegalLayer(card, reader), top, `${card} ${reader}`);
});

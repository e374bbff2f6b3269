// The rules of the "Before you start" card, as pure functions of the agent's legal status:
// whether the card asks and how, what Agree, Quit and Decline send and decide, what the About
// line lists, and when a one-time notice is due. It holds no words, reads nothing and writes
// nothing; the words live in legal.js and the wiring in legal-card-view.js.
//
// The agent keeps the acceptance record; the page only asks. A status of any other shape
// counts as no reading, and no reading never raises the card: the agent's own refusal to
// create or join stays the guard.

import { isObject } from "../common/values.js";

export const LEGAL_STATUS_SCHEMA = "zelph.legal-status/1";

// Only these two documents raise the card.
export const BLOCKING_DOCUMENTS = Object.freeze(["eula", "terms"]);

// The four documents, in the order the About line lists them.
export const LEGAL_DOCUMENT_KEYS = Object.freeze(["eula", "terms", "privacy", "credits"]);

export const LEGAL_CARD_BOXES = 3;

export const TRAY_NOTICES = Object.freeze([
  "contribute",
  "sealed-storage",
  "public-pool",
  "pool-mesh",
  "connected-apps",
]);

export const NOT_SHOWING = "the card is not showing; there is nothing to accept";

// The card's layer and the document reader's, bottom to top.
export const LEGAL_LAYER_IDS = Object.freeze(["legal-card-layer", "legal-document-layer"]);

// The legal layer on top: the reader's while it shows, else the card's while it shows, else
// none (null).
export function topLegalLayer(cardShows, readerShows) {
  if (readerShows === true) return LEGAL_LAYER_IDS[1];
  if (cardShows === true) return LEGAL_LAYER_IDS[0];
  return null;
}

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

export function isLegalStatus(status) {
  return isObject(status) && status.schemaVersion === LEGAL_STATUS_SCHEMA;
}

export function gatingActive(status) {
  return isLegalStatus(status) && isObject(status.gating) && status.gating.active === true;
}

function pendingKeys(status) {
  return Array.isArray(status?.pending) ? status.pending : [];
}

// A record the agent could not read comes as null (with `recordError`), so it counts as none.
function hasRecord(status) {
  return isObject(status?.record);
}

// "hidden", "first" or "again".
export function legalCardMode(status) {
  if (!gatingActive(status)) return "hidden";
  const pending = pendingKeys(status);
  if (!BLOCKING_DOCUMENTS.some((key) => pending.includes(key))) return "hidden";
  return hasRecord(status) ? "again" : "first";
}

// Agree waits for exactly three ticks, all of them ticked.
export function agreeEnabled(ticks) {
  return (
    Array.isArray(ticks) && ticks.length === LEGAL_CARD_BOXES && ticks.every((t) => t === true)
  );
}

function documentsVersion(status) {
  return typeof status?.documentsVersion === "string" ? status.documentsVersion : "";
}

// What Agree and continue sends; a card that is not asking has nothing to accept.
export function cardAcceptRequest(status, mode) {
  if (mode !== "first" && mode !== "again") throw new Error(NOT_SHOWING);
  return { version: documentsVersion(status), ask: mode };
}

export function creditsAcceptRequest(status) {
  return { version: documentsVersion(status), ask: "public-pool" };
}

// The Lunderby join: the card first when creating and joining is not allowed yet; the Credits
// box when only the Credits Terms are missing.
export function publicJoinNeedsCard(status) {
  return gatingActive(status) && status.createAndJoin !== "allowed";
}

export function publicJoinNeedsCredits(status) {
  return (
    gatingActive(status) &&
    status.createAndJoin === "allowed" &&
    status.publicPoolJoin === "refused"
  );
}

export function publicJoinEnabled(status, boxTicked) {
  return !publicJoinNeedsCredits(status) || boxTicked === true;
}

export function publicJoinCardMode(status) {
  const mode = legalCardMode(status);
  if (mode !== "hidden") return mode;
  return hasRecord(status) ? "again" : "first";
}

// What the Credits box decides on a join press: "card" (open the card in that mode and do
// not join), "join" (no Credits Terms asked, a reading came back), "accept" (record the
// Credits Terms first) or "wait" (no reading yet, or the box is unticked).
export function publicJoinStep(status, statusRead, boxTicked) {
  if (publicJoinNeedsCard(status)) return "card";
  if (!publicJoinNeedsCredits(status)) return statusRead === true ? "join" : "wait";
  if (!isLegalStatus(status) || boxTicked !== true) return "wait";
  return "accept";
}

// The re-ask's summary of what changed: only on the re-ask, trimmed, none when blank.
export function whatChanged(status, mode) {
  if (mode !== "again") return null;
  const summary = status?.summary;
  if (typeof summary !== "string") return null;
  const trimmed = summary.trim();
  return trimmed === "" ? null : trimmed;
}

function documentTitle(status, key) {
  const documents = Array.isArray(status?.documents) ? status.documents : [];
  const found = documents.find((entry) => isObject(entry) && entry.key === key);
  return isNonEmptyText(found?.title) ? found.title : key;
}

// The link the status lists for a document, or null.
export function documentLink(status, key) {
  const documents = Array.isArray(status?.documents) ? status.documents : [];
  const found = documents.find((entry) => isObject(entry) && entry.key === key);
  return isNonEmptyText(found?.link) ? found.link : null;
}

function textOrNull(value) {
  return typeof value === "string" ? value : null;
}

// What is on record: null without an `accepted` object; else the documents on record (title
// and version) and the record's times and surface.
export function acceptedFacts(status) {
  const record = status?.record;
  if (!isObject(record) || !isObject(record.accepted)) return null;
  const documents = LEGAL_DOCUMENT_KEYS.filter((key) => isNonEmptyText(record.accepted[key])).map(
    (key) => ({ key, title: documentTitle(status, key), version: record.accepted[key] }),
  );
  return {
    documents,
    acceptedAt: textOrNull(record.acceptedAt),
    surface: textOrNull(record.surface),
    creditsAcceptedAt: textOrNull(record.creditsAcceptedAt),
  };
}

const UTC_TIME = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2}:\d{2})Z$/;

// A UTC time text as the date, the time and "UTC"; any other text as it is held.
export function acceptedAtWords(time) {
  const match = UTC_TIME.exec(String(time));
  return match ? `${match[1]} ${match[2]} UTC` : String(time);
}

// Switches Contribute off for each pool on a Decline, in order: this machine's pool, then the
// Lunderby. A writer is a function that writes Contribute (called with false), "unread" when
// its policy has not been read, or null when there is nothing to switch (not joined). Never
// fails: a writer that fails is reported as unanswered.
export async function declinePausesPoolFeatures(writers) {
  const outcome = { unanswered: [], unread: [] };
  for (const [name, writer] of [
    ["home", writers?.home ?? null],
    ["public", writers?.publicPool ?? null],
  ]) {
    if (writer === null) continue;
    if (writer === "unread") {
      outcome.unread.push(name);
      continue;
    }
    try {
      await writer(false);
    } catch {
      outcome.unanswered.push(name);
    }
  }
  return outcome;
}

// The card's Quit after a refusal W: a stop refusal unless W is the app's or the stop's own
// busy word. The first stop refusal's words are sent back with the next press; the press
// after a second, different refusal quits whatever the stop answers.
export function quitAfterRefusal(previous, words) {
  const text = String(words);
  const stopRefusal = !(text.startsWith("app_busy") || text.startsWith("stop_busy"));
  return {
    stopRefused: stopRefusal,
    shown: stopRefusal && previous.stopRefused !== true ? text : null,
  };
}

// What Quit sends: whether a stop was refused before, and the words then shown.
export function quitRequest(state) {
  const request = { anyway: state.stopRefused === true };
  if (typeof state.shown === "string") request.shown = state.shown;
  return request;
}

function noticesSeen(status) {
  const seen = status?.record?.noticesSeen;
  return isObject(seen) ? seen : {};
}

// A notice is due when this version of the documents has not shown it yet.
export function noticeDue(status, notice) {
  if (!gatingActive(status)) return false;
  const version = documentsVersion(status);
  if (version === "") return false;
  return noticesSeen(status)[notice] !== version;
}

export function noticeVisible(status, notice, shown) {
  return gatingActive(status) && shown.has(notice);
}

export function noticeSeenRequest(status, notice) {
  return { notice, version: documentsVersion(status) };
}

// A notice's words: a plain text, or two halves with the platform word between them.
export function noticeWords(words, platformWord) {
  return Array.isArray(words) ? `${words[0]}${platformWord}${words[1]}` : words;
}

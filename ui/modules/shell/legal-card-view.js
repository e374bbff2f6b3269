// The "Before you start" card on the page: it reads the agent's legal status at start, asks
// for the licence and terms before the pool features run, asks again after a new version
// (with Decline), shows one document at a time as plain text, keeps the About line of what is
// on record, and shows the one-time notices beside the controls that offer them. The rules
// live in legal-card.js and the words in legal.js; this module does the DOM work.
//
// The card and the reader are modal layers: while either shows, every other child of the
// body is inert (layers.js). What the card has learnt is kept in `standing` ({read,
// asking}), which the tray's Contribute reads.

import {
  agreeEnabled,
  cardAcceptRequest,
  creditsAcceptRequest,
  declinePausesPoolFeatures,
  documentLink,
  isLegalStatus,
  legalCardMode,
  noticeDue,
  noticeSeenRequest,
  noticeVisible,
  publicJoinCardMode,
  publicJoinNeedsCredits,
  publicJoinStep,
  quitAfterRefusal,
  quitRequest,
  TRAY_NOTICES,
  whatChanged,
} from "./legal-card.js";
import {
  aboutLegalWords,
  declineOutcomeWords,
  DECLINE_WORDS,
  DOCUMENT_TITLES,
  documentUnreadableWords,
  LEGAL_WORDS,
  noticeText,
  quitRefusalWords,
  smallPrint,
  whatChangedLine,
} from "./legal.js";
import { describeError } from "../common/wording.js";
import { writeText } from "../common/view-dom.js";

export const LEGAL_CARD_IDS = Object.freeze({
  cardLayer: "legal-card-layer",
  documentLayer: "legal-document-layer",
  declineNote: "legal-decline-note",
  declineWords: "legal-decline-words",
  declineClose: "legal-decline-close",
  whatChanged: "legal-what-changed",
  ask: "legal-ask",
  boxBeta: "legal-box-beta",
  boxResponsible: "legal-box-responsible",
  boxTerms: "legal-box-terms",
  reviewLine: "legal-review-line",
  agree: "legal-agree",
  quit: "legal-quit",
  decline: "legal-decline",
  close: "legal-close",
  hint: "legal-agree-hint",
  smallPrint: "legal-small-print",
  outcome: "legal-outcome",
  documentTitle: "legal-document-title",
  documentText: "legal-document-text",
  documentClose: "legal-document-close",
  aboutLine: "legal-about-line",
  reviewButton: "legal-review-button",
});

const ids = LEGAL_CARD_IDS;
const BOXES = Object.freeze([ids.boxBeta, ids.boxResponsible, ids.boxTerms]);
const NOT_THIS_SHAPE = "the agent answered in another shape";

// The attribute that names a document button's document, and the one that marks a copy of a
// notice elsewhere on the page.
const DOCUMENT_ATTRIBUTE = "data-legal-document";
const NOTICE_COPY_ATTRIBUTE = "data-notice-copy";

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

function policySettled(status) {
  return status?.policyStatus === "loaded" || status?.policyStatus === "missing";
}

export function createLegalCardView({
  doc, invoke, element, setText, cancelScreenApproval, lastStatus, lunderbyContributeWriter,
  platformWord, refreshModalLayers, statusValid, stopScreenApprovalForGood, writeToggle,
}) {
  // What the card has learnt, for the rest of the page.
  const standing = { read: false, asking: false };
  const state = {
    status: null,
    read: false,
    error: null,
    view: "hidden",
    declined: false,
    refocus: null,
    quit: { stopRefused: false, shown: null },
    shownNotices: new Set(),
    busy: false,
    epoch: 0,
  };

  function publish() {
    standing.read = state.read;
    standing.asking = state.view === "first" || state.view === "again";
  }

  function layerShown(id) {
    return element(id).hidden !== true;
  }

  // The modal rule: showing a legal layer first ends a screen approval in progress, so that
  // two modal systems never hold the body at once.
  function applyInert() {
    if (layerShown(ids.cardLayer) || layerShown(ids.documentLayer)) cancelScreenApproval?.();
    refreshModalLayers();
  }

  function boxes() {
    return BOXES.map((id) => element(id));
  }

  function renderAgree() {
    const ready = agreeEnabled(boxes().map((box) => box.checked === true));
    element(ids.agree).disabled = state.busy || !ready;
    element(ids.hint).hidden = ready;
  }

  function lock(busy) {
    state.busy = busy;
    for (const box of boxes()) box.disabled = busy;
    element(ids.quit).disabled = busy;
    element(ids.decline).disabled = busy;
    renderAgree();
  }

  function renderAbout() {
    const words = aboutLegalWords({
      read: state.read,
      status: state.status,
      error: state.error,
      declined: state.declined,
    });
    setText(ids.aboutLine, words);
    setText(ids.reviewLine, words);
  }

  // Shows the card in a view ("hidden", "first", "again" or "review").
  function showLegalCard(view) {
    state.view = view;
    publish();
    element(ids.cardLayer).hidden = view === "hidden";
    applyInert();
    if (view === "hidden") return;
    state.quit = { stopRefused: false, shown: null };
    const asking = view !== "review";
    for (const box of boxes()) box.checked = false;
    element(ids.ask).hidden = !asking;
    element(ids.agree).hidden = !asking;
    element(ids.quit).hidden = !asking;
    element(ids.smallPrint).hidden = !asking;
    element(ids.decline).hidden = view !== "again";
    element(ids.close).hidden = asking;
    element(ids.reviewLine).hidden = asking;
    setText(ids.smallPrint, smallPrint(platformWord()));
    const summary = whatChanged(state.status, view);
    element(ids.whatChanged).hidden = summary === null;
    setText(ids.whatChanged, summary === null ? "" : whatChangedLine(summary));
    setText(ids.outcome, "");
    lock(false);
    element(ids.hint).hidden = !asking || !element(ids.agree).disabled;
    renderAbout();
    (asking ? boxes()[0] : element(ids.close)).focus?.();
  }

  // Takes one reading: the status when it has the legal shape, else none with the reason.
  // Answers whether a good status was read. A reading overtaken by a later one is dropped.
  async function readLegal() {
    state.epoch += 1;
    const mine = state.epoch;
    const outcome = await settle(invoke("legal_status"));
    if (mine !== state.epoch) return "stale";
    if (outcome.status === "fulfilled" && isLegalStatus(outcome.value)) {
      state.status = outcome.value;
      state.error = null;
    } else {
      state.status = null;
      state.error =
        outcome.status === "fulfilled" ? NOT_THIS_SHAPE : describeError(outcome.reason);
    }
    state.read = true;
    publish();
    renderAbout();
    renderNotices();
    return "taken";
  }

  // The card follows the reading, except in review and after a decline in this open.
  function followReading() {
    if (state.view === "review") return;
    const mode = legalCardMode(state.status);
    if (state.declined && mode === "again") return;
    if (mode !== state.view) showLegalCard(mode);
  }

  async function refreshLegal() {
    if ((await readLegal()) === "stale") return;
    followReading();
  }

  function stillOwed() {
    return legalCardMode(state.status) !== "hidden";
  }

  async function agreeAndContinue() {
    const view = state.view;
    if (view !== "first" && view !== "again") return;
    if (!state.read || state.busy) return;
    if (!agreeEnabled(boxes().map((box) => box.checked === true))) return;
    lock(true);
    setText(ids.outcome, LEGAL_WORDS.saving);
    const accept = await settle(invoke("legal_accept", cardAcceptRequest(state.status, view)));
    const read = await readLegal();
    lock(false);
    if (read === "stale") {
      setText(ids.outcome, "");
      return;
    }
    const statusRead = state.status !== null;
    if (accept.status === "fulfilled" || (statusRead && !stillOwed())) {
      // An accept that timed out may still have been written: the reading decides.
      if (!stillOwed()) {
        showLegalCard("hidden");
        return;
      }
      followReading();
      setText(ids.outcome, LEGAL_WORDS.notRecorded);
      return;
    }
    if (statusRead) followReading();
    setText(ids.outcome, describeError(accept.reason));
  }

  async function quitFromLegalCard() {
    if (state.busy) return;
    lock(true);
    setText(ids.outcome, LEGAL_WORDS.stopping);
    // Quitting stops this machine: screen approval ends for the rest of the page's life, as
    // for the other stops.
    if (stopScreenApprovalForGood) stopScreenApprovalForGood();
    else cancelScreenApproval?.();
    const quit = await settle(invoke("app_quit", quitRequest(state.quit)));
    if (quit.status === "rejected") {
      const words = describeError(quit.reason);
      state.quit = quitAfterRefusal(state.quit, words);
      setText(ids.outcome, quitRefusalWords(state.quit.stopRefused, words));
    }
    lock(false);
  }

  // The writers a Decline switches Contribute off with: this machine's Contribute switch
  // while its policy has been read, and the Lunderby's when this machine joined it.
  function declineWriters() {
    const status = lastStatus();
    const homeRead = statusValid() && policySettled(status);
    return {
      home: homeRead ? (enabled) => writeToggle(enabled) : "unread",
      publicPool: lunderbyContributeWriter?.() ?? null,
    };
  }

  async function declineNewTerms() {
    if (state.view !== "again" || state.busy) return;
    state.declined = true;
    showLegalCard("hidden");
    renderAbout();
    setText(ids.declineWords, DECLINE_WORDS.writing);
    element(ids.declineNote).hidden = false;
    const outcome = await declinePausesPoolFeatures(declineWriters());
    setText(ids.declineWords, declineOutcomeWords(outcome));
  }

  function openReview() {
    showLegalCard("review");
  }

  function closeReview() {
    showLegalCard("hidden");
    refreshLegal();
  }

  async function openLegalDocument(key) {
    state.refocus = doc.activeElement ?? null;
    setText(ids.documentTitle, DOCUMENT_TITLES[key] ?? key);
    setText(ids.documentText, LEGAL_WORDS.reading);
    element(ids.documentLayer).hidden = false;
    applyInert();
    element(ids.documentClose).focus?.();
    const answer = await settle(invoke("legal_document", { key }));
    if (element(ids.documentLayer).hidden) return;
    if (answer.status === "fulfilled") {
      const text = answer.value?.text;
      setText(ids.documentText, typeof text === "string" ? text : "");
    } else {
      setText(
        ids.documentText,
        documentUnreadableWords(describeError(answer.reason), documentLink(state.status, key)),
      );
    }
  }

  function closeLegalDocument() {
    element(ids.documentLayer).hidden = true;
    applyInert();
    state.refocus?.focus?.();
    state.refocus = null;
  }

  // Escape closes the reader when it shows, else closes the card in review.
  function onEscape(event) {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    if (layerShown(ids.documentLayer)) {
      event.preventDefault();
      closeLegalDocument();
    } else if (state.view === "review") {
      event.preventDefault();
      closeReview();
    }
  }

  // Every element standing for a notice: its own, and the copies marked with its id.
  function noticeElements(notice) {
    const own = doc.getElementById(`notice-${notice}`);
    const copies = doc.querySelectorAll(`[${NOTICE_COPY_ATTRIBUTE}="${notice}"]`);
    return [own, ...copies].filter(Boolean);
  }

  // A notice with no place on the page could never be shown, so it must never be recorded as
  // seen: a markup that forgot one is a fault of the page and stops it loudly.
  function requirePlaces() {
    for (const notice of TRAY_NOTICES) {
      if (noticeElements(notice).length === 0) {
        throw new Error(`the notice ${notice} has no place on the page`);
      }
    }
  }

  function renderNotices() {
    for (const notice of TRAY_NOTICES) {
      const visible = noticeVisible(state.status, notice, state.shownNotices);
      const words = visible ? noticeText(notice, platformWord()) : "";
      for (const node of noticeElements(notice)) {
        writeText(node, words);
        if (node.hidden !== !visible) node.hidden = !visible;
      }
    }
  }

  // Whether the notice's words stand in at least one of its places.
  function noticeOnScreen(notice) {
    const words = noticeText(notice, platformWord());
    return noticeElements(notice).some((node) => node.hidden !== true && node.textContent === words);
  }

  let presenting = 0;

  // A control that was turned on offers its notice: a due notice stands beside it for this
  // open and is recorded as seen; a record that fails leaves it due for the next open. It is
  // recorded only once its words were put on screen.
  function offerNotice(notice) {
    if (!TRAY_NOTICES.includes(notice)) throw new Error(`no such notice ${notice}`);
    if (state.shownNotices.has(notice)) return;
    if (!noticeDue(state.status, notice)) return;
    if (noticeElements(notice).length === 0) {
      throw new Error(`the notice ${notice} has no place on the page`);
    }
    state.shownNotices.add(notice);
    renderNotices();
    if (!noticeOnScreen(notice)) return;
    // The notice is being presented until its record has answered.
    presenting += 1;
    invoke("legal_notice_seen", noticeSeenRequest(state.status, notice))
      .then(
        () => {},
        () => {},
      )
      .then(() => {
        presenting -= 1;
        return refreshLegal();
      });
  }

  // The Lunderby join's guard, for the panel that joins: whether its Credits box shows, and
  // what a press decides. Resolves with whether to join now and, when not, the words to say.
  function publicJoinState(boxTicked) {
    return {
      creditsShown: publicJoinNeedsCredits(state.status) && !standing.asking,
      joinEnabled: state.read && publicJoinStep(state.status, state.read, boxTicked) !== "wait",
    };
  }

  async function acceptCreditsBeforeJoin(boxTicked) {
    const step = publicJoinStep(state.status, state.read, boxTicked);
    if (step === "card") {
      showLegalCard(publicJoinCardMode(state.status));
      return { join: false, words: null };
    }
    if (step !== "accept") return { join: step === "join", words: null };
    const accept = await settle(invoke("legal_accept", creditsAcceptRequest(state.status)));
    await refreshLegal();
    if (accept.status === "rejected") {
      const allowed = state.status?.publicPoolJoin === "allowed";
      return { join: allowed, words: allowed ? null : describeError(accept.reason) };
    }
    if (publicJoinNeedsCredits(state.status)) {
      return { join: false, words: LEGAL_WORDS.creditsNotRecorded };
    }
    return { join: true, words: null };
  }

  // A new open of the window (the page shown again after it was hidden) forgets the decline
  // and the notices shown, and asks the agent again.
  function newOpen() {
    state.declined = false;
    state.shownNotices = new Set();
    element(ids.declineNote).hidden = true;
    renderNotices();
    refreshLegal();
  }

  function wireLegalCard() {
    requirePlaces();
    for (const box of boxes()) box.addEventListener("change", () => renderAgree());
    element(ids.agree).addEventListener("click", () => agreeAndContinue());
    element(ids.quit).addEventListener("click", () => quitFromLegalCard());
    element(ids.decline).addEventListener("click", () => declineNewTerms());
    element(ids.close).addEventListener("click", () => closeReview());
    element(ids.reviewButton).addEventListener("click", () => openReview());
    element(ids.documentClose).addEventListener("click", () => closeLegalDocument());
    element(ids.declineClose).addEventListener("click", () => {
      element(ids.declineNote).hidden = true;
    });
    for (const button of doc.querySelectorAll(`[${DOCUMENT_ATTRIBUTE}]`)) {
      button.addEventListener("click", () =>
        openLegalDocument(button.getAttribute(DOCUMENT_ATTRIBUTE)),
      );
    }
    doc.addEventListener("keydown", (event) => onEscape(event));
    let hiddenSince = false;
    doc.addEventListener("visibilitychange", () => {
      if (doc.visibilityState !== "visible") {
        hiddenSince = true;
      } else if (hiddenSince) {
        hiddenSince = false;
        newOpen();
      }
    });
    renderAbout();
    publish();
  }

  return {
    standing,
    presentingNotice: () => presenting > 0,
    wireLegalCard,
    refreshLegal,
    offerNotice,
    renderNotices,
    showLegalCard,
    openLegalDocument,
    closeLegalDocument,
    agreeAndContinue,
    quitFromLegalCard,
    declineNewTerms,
    publicJoinState,
    acceptCreditsBeforeJoin,
    view: () => state.view,
  };
}

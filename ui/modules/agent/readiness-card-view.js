// The readiness card on the page: its reading of the daemon's readiness record with the time
// it was taken, the personal pool record that says whether this machine holds the hub, the
// card's drawing, its one act and its note line. The words come from readiness-card.js.

import { FOLLOW_UP_DELAYS, UNDER_WAY, createTimers } from "../common/polling.js";
import {
  HUB_RESTARTING,
  READY_ACT_PANELS,
  currentReadinessRecord,
  defaultCatalogEntry as smallestChatEntry,
  entryInstalling,
  firstAnswerAskHold as holdSentence,
  firstAnswerOffer as offerEntry,
  hubRestartNote,
  hubRestartRefusedNote,
  installNote,
  readinessComesFirst as comesFirst,
  readyCardView,
} from "./readiness-card.js";
import { describeError } from "../common/wording.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const READY_CARD_IDS = Object.freeze({
  light: "ready-light",
  verdict: "ready-verdict",
  sentence: "ready-sentence",
  act: "ready-act-button",
  check: "ready-check-button",
  toggle: "ready-findings-toggle",
  findings: "ready-findings",
  note: "ready-note",
  basis: "ready-basis",
});

export const READY_LIGHT_CLASSES = Object.freeze(["ok", "busy", "bad"]);

// The native commands the card's acts run: the hub restart and the first model's install.
// A caller (a test) may switch one off; an act that cannot run gets no button, as an act the
// card does not know.
export const NATIVE_ACTS = Object.freeze({ hubRestart: true, modelInstall: true });

const ids = READY_CARD_IDS;
const DEVICE_JOIN_PANEL_ID = "join-panel";

export function createReadinessCardView({
  doc, invoke, element, setText, clock, timers = createTimers(clock), afterPoolRecord,
  lastIdentity, lastStatus, refreshModels, showDepth, showDepthSection, vocabulary, acts: givenActs,
  showDeviceOffers: deviceOffers,
}) {
  const acts = { ...NATIVE_ACTS, ...(givenActs ?? {}) };
  let lastReadiness = null;
  let lastReadinessAt = null;
  let readinessError = null;
  let readinessReadings = 0;
  // Reads are numbered: one that settles after a later one was drawn is dropped, so a slow
  // answer never draws over a newer one (reads may overlap: the timer, the Surface, the acts).
  let readinessBegun = 0;
  let readinessDrawn = 0;
  let hubRecord = null;
  // The last reads of the hub's models and catalog, made by the Intelligence panels.
  let hubModels = null;
  let hubCatalog = null;
  // The note line: its words, the attempt it was written under and whether it is sticky.
  let note = { text: "", attempt: 0, sticky: false };
  // The act the button stands for while it shows, and the offer's catalog timer.
  let shownAct = null;
  let stopCatalogTimer = null;
  let cancelRestartReads = null;

  function readings() {
    return {
      answer: lastReadiness,
      at: lastReadinessAt,
      now: clock.now(),
      isHub: hubRecord?.isHub === true,
      models: hubModels,
      catalog: hubCatalog,
    };
  }

  function readinessComesFirst() {
    return comesFirst(readings());
  }

  function firstAnswerOffer() {
    return offerEntry(readings());
  }

  function defaultCatalogEntry() {
    return smallestChatEntry(hubCatalog?.body);
  }

  function currentReadiness() {
    const now = readings();
    return currentReadinessRecord({ ...now, offer: offerEntry(now) });
  }

  function firstAnswerAskHold() {
    return holdSentence(readings());
  }

  function joined() {
    return lastIdentity()?.identityPointerPresent === true;
  }

  function writeNote() {
    setText(ids.note, note.text);
  }

  function setReadyNote(text, sticky = false) {
    note = { text, attempt: readinessReadings, sticky };
    writeNote();
  }

  function clearReadyNote() {
    note = { text: "", attempt: readinessReadings, sticky: false };
    writeNote();
  }

  function renderFindings(rows) {
    const list = element(ids.findings);
    const items = rows.map((row) => {
      const item = doc.createElement("li");
      const head = doc.createElement("span");
      head.className = "t-mono";
      head.textContent = row.head;
      const sentence = doc.createElement("span");
      sentence.textContent = row.sentence;
      item.appendChild(head);
      item.appendChild(sentence);
      return item;
    });
    replaceChildrenIfChanged(list, ...items);
    const toggle = element(ids.toggle);
    toggle.hidden = rows.length === 0;
    if (rows.length === 0) {
      list.hidden = true;
      toggle.setAttribute("aria-expanded", "false");
    } else {
      list.hidden = toggle.getAttribute("aria-expanded") !== "true";
    }
  }

  function renderReady() {
    const now = readings();
    const act = element(ids.act);
    shownAct = null;
    if (!note.sticky && note.attempt !== readinessReadings && note.text !== "") clearReadyNote();
    const offer = offerEntry(now);
    const view = readyCardView({
      ...now,
      error: readinessError,
      joined: joined(),
      autostartItem: vocabulary().autostartItem,
      status: lastStatus(),
      canRestartHub: acts.hubRestart,
      offer,
    });
    const light = element(ids.light);
    for (const name of READY_LIGHT_CLASSES) light.classList.toggle(name, view.light === name);
    setText(ids.verdict, view.verdict);
    setText(ids.sentence, view.sentence);
    setText(ids.basis, view.basis);
    renderFindings(view.findings);
    const installable = view.act?.kind !== "install-model" || acts.modelInstall;
    if (view.act && installable) {
      shownAct = view.act;
      setText(ids.act, view.act.label);
    }
    // Written once, so that a card drawn again with the same action never hides and shows it.
    if (act.hidden !== (shownAct === null)) act.hidden = shownAct === null;
    syncFirstAnswerPolling(offer);
  }

  // Reads the daemon's readiness and draws the card; a refusal keeps the last answer.
  function refreshReadiness() {
    readinessBegun += 1;
    const mine = readinessBegun;
    const current = () => {
      if (mine < readinessDrawn) return false;
      readinessDrawn = mine;
      return true;
    };
    return invoke("readiness_read").then(
      (answer) => {
        if (!current()) return;
        readinessReadings += 1;
        lastReadiness = answer;
        lastReadinessAt = clock.now();
        readinessError = null;
        renderReady();
      },
      (error) => {
        if (!current()) return;
        readinessReadings += 1;
        readinessError = describeError(error);
        renderReady();
      },
    );
  }

  // Reads the personal pool record (whether this machine holds the hub), then the readiness;
  // a failed read leaves no record.
  function refreshPoolRecord() {
    return invoke("hub_pool_record")
      .then(
        (answer) => {
          hubRecord = answer;
        },
        () => {
          hubRecord = null;
        },
      )
      .then(() => {
        afterPoolRecord?.(hubRecord);
        return refreshReadiness();
      });
  }

  function showSection(name) {
    showDepth(true);
    showDepthSection(name);
  }

  // This device's join and start-at-login offers; the panel that owns them may show them its
  // own way, else the join panel is revealed.
  function showDeviceOffers() {
    if (typeof deviceOffers === "function") {
      deviceOffers();
      return;
    }
    const join = doc.getElementById(DEVICE_JOIN_PANEL_ID);
    if (join) join.hidden = false;
  }

  function performReadinessAct(act) {
    switch (act?.kind) {
      case "open-panel":
        if (!Object.hasOwn(READY_ACT_PANELS, act.panel)) return;
        showSection(act.panel);
        if (act.panel === "device") showDeviceOffers();
        return;
      case "update":
        showSection("updates");
        return;
      case "retry":
        refreshReadiness();
        return;
      case "kickstart-hub":
        if (acts.hubRestart) kickstartHub();
        return;
      case "install-model":
        if (acts.modelInstall) installDefaultModel(act.entry);
        return;
      default:
    }
  }

  // Restarts this machine's hub and reads the card again 3, 8 and 15 s later.
  async function kickstartHub() {
    const act = element(ids.act);
    act.disabled = true;
    setReadyNote(HUB_RESTARTING);
    try {
      const receipt = await invoke("hub_kickstart");
      setReadyNote(hubRestartNote(receipt));
    } catch (error) {
      setReadyNote(hubRestartRefusedNote(describeError(error)), true);
    }
    act.disabled = false;
    cancelRestartReads?.();
    cancelRestartReads = timers.after(FOLLOW_UP_DELAYS.hubRestart, () => refreshReadiness());
  }

  // Installs the offered model, accepting the licence its button names.
  async function installDefaultModel(entry) {
    const act = element(ids.act);
    act.disabled = true;
    let settlement;
    try {
      const value = await invoke("hub_model_install", {
        catalogId: entry.id,
        acceptLicense: true,
      });
      settlement = { status: "fulfilled", value };
    } catch (error) {
      settlement = { status: "rejected", words: describeError(error) };
    }
    const written = installNote(entry, settlement);
    setReadyNote(written.text, written.sticky);
    act.disabled = false;
    readCatalog();
  }

  function readCatalog() {
    return invoke("hub_model_catalog").then(
      (answer) => noteCatalog(answer),
      () => {},
    );
  }

  // While the offered model installs, the catalog is read every 2 s; when it stops
  // installing, the timer stops and the models and the readiness are read again.
  function syncFirstAnswerPolling(offer = firstAnswerOffer()) {
    const installing = offer !== null && entryInstalling(offer);
    if (installing && stopCatalogTimer === null) {
      stopCatalogTimer = timers.repeat(UNDER_WAY.catalogInstallPeriod, () => readCatalog());
    } else if (!installing && stopCatalogTimer !== null) {
      stopCatalogTimer();
      stopCatalogTimer = null;
      refreshModels?.();
      refreshReadiness();
    }
  }

  // The Intelligence panels hand their reads of the hub's models and catalog here.
  function noteModels(answer) {
    hubModels = answer;
    renderReady();
  }

  function noteCatalog(answer) {
    hubCatalog = answer;
    renderReady();
  }

  function wireReady() {
    element(ids.act).addEventListener("click", () => {
      if (shownAct) performReadinessAct(shownAct);
    });
    element(ids.check).addEventListener("click", () => {
      clearReadyNote();
      refreshReadiness();
    });
    element(ids.toggle).addEventListener("click", () => {
      const toggle = element(ids.toggle);
      const open = toggle.getAttribute("aria-expanded") !== "true";
      toggle.setAttribute("aria-expanded", open ? "true" : "false");
      element(ids.findings).hidden = !open;
    });
  }

  return {
    wireReady,
    refreshReadiness,
    refreshPoolRecord,
    renderReady,
    currentReadiness,
    readinessComesFirst,
    firstAnswerOffer,
    defaultCatalogEntry,
    performReadinessAct,
    kickstartHub,
    installDefaultModel,
    syncFirstAnswerPolling,
    firstAnswerAskHold,
    setReadyNote,
    clearReadyNote,
    noteModels,
    noteCatalog,
    hubRecord: () => hubRecord,
    readingCount: () => readinessReadings,
  };
}

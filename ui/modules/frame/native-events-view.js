// What the page does on the events the native side emits and the frame itself handles: the
// close notice, the tray's stop, Contribute, Add a device and Vistrel, a link opened on the
// application; and the page's own two-tap "Stop everything now". Every listener is registered
// once at start and never removed; without the shell's listen function nothing is registered
// and the stop buttons still work through control_shutdown.

import { addDeviceTarget, linkPanel, trayContributeStep, windowOnly } from "../common/decisions.js";
import { trayContributeWords } from "../common/strings.js";
import { revealClear } from "../common/view-dom.js";
import { VISTREL_DROP_HINT } from "./launcher.js";
import {
  armAndStop,
  closeNoticeWords,
  trayStopWords,
  vistrelOpenRefusal,
  windowStopWords,
} from "../shell/stopping.js";

export const NATIVE_EVENT_IDS = Object.freeze({
  closeNotice: "close-notice",
  closeNoticeHeading: "close-notice-heading",
  closeNoticeText: "close-notice-text",
  closeNoticeButton: "close-notice-ok-button",
  windowOnly: "window-only",
  windowOnlyStop: "window-only-stop",
  surfaceStop: "surface-stop",
  depthStop: "depth-stop",
  askStatus: "surface-ask-status",
  toggleOutcome: "toggle-outcome",
  contributeCard: "contribute-card",
  mintPanel: "mint-panel",
  vistrelOpenButton: "vistrel-open-button",
  vistrelOpenOutcome: "vistrel-open-outcome",
});

const ids = NATIVE_EVENT_IDS;

// Elements that belong to panels of their own (the first run panel, the nearby card, the
// Network section's Add a device button); the tray's Add a device goes to them when they
// exist.
const FIRST_RUN_PANEL_ID = "first-run-panel";
const FIRST_RUN_JOIN_CODE_ID = "first-run-join-code";
const NEARBY_CARD_ID = "nearby-card";
const ADD_DEVICE_BUTTON_ID = "add-device";
// The heading of This device's notifications card, where a notifications link leads.
const NOTIFICATIONS_HEADING_ID = "notifications-heading";

export const NINE_EVENTS = Object.freeze([
  "close-notice",
  "close-notice-withdrawn",
  "contribute-from-the-tray",
  "add-device-from-the-tray",
  "vistrel-from-the-tray",
  "stopped-from-the-tray",
  "pool-ask",
  "pool-availability",
  "link-opened",
]);

function shown(node) {
  return Boolean(node) && node.hidden !== true;
}

function scrollTo(node, block) {
  node?.scrollIntoView?.({ block, behavior: "auto" });
}

export function createNativeEventsView({
  doc, invoke, listen, canListen, element, setText, reportOutcome, clock, daemonConnected,
  lastStatus, showDepth, showDepthSection, stopScreenApprovalForGood, vocabulary, writeToggle,
  legalStanding, showMintPanel: showMintPanelOf,
}) {
  // Whether the close notice now standing records that it was seen when dismissed.
  let recordSeen = false;

  // A panel or a section that a route opens comes into view clear of the sticky headers, as
  // a section opened from the navigation does.
  function reveal(node, block) {
    revealClear(node, block, doc, doc.defaultView ?? globalThis);
  }

  function showCloseNotice(payload) {
    const words = closeNoticeWords(payload, vocabulary());
    setText(ids.closeNoticeHeading, words.heading);
    setText(ids.closeNoticeText, words.text);
    setText(ids.closeNoticeButton, words.button);
    recordSeen = words.recordSeen;
    const notice = element(ids.closeNotice);
    notice.hidden = false;
    scrollTo(notice, "start");
    element(ids.closeNoticeButton).focus?.();
  }

  function hideCloseNotice() {
    element(ids.closeNotice).hidden = true;
  }

  function wireCloseNotice() {
    element(ids.closeNoticeButton).addEventListener("click", () => {
      hideCloseNotice();
      if (!recordSeen) return;
      recordSeen = false;
      // Fire and forget: whether a later close asks again is the native side's decision.
      invoke("app_close_notice_seen").catch(() => {});
    });
  }

  function listenForTheCloseNotice() {
    if (!canListen()) return;
    listen("close-notice", (payload) => showCloseNotice(payload));
    listen("close-notice-withdrawn", () => hideCloseNotice());
  }

  function sayOnTheSurface(words) {
    setText(ids.askStatus, words);
  }

  // The window's own stop, after a second tap.
  function stopFromTheWindow() {
    stopScreenApprovalForGood?.();
    invoke("control_shutdown")
      .then(
        (value) => ({ status: "fulfilled", value }),
        (reason) => ({ status: "rejected", reason }),
      )
      .then((settlement) => {
        showDepth(false);
        sayOnTheSurface(windowStopWords(settlement, vocabulary().autostartItem));
      });
  }

  function wireStopButtons() {
    for (const id of [ids.surfaceStop, ids.depthStop, ids.windowOnlyStop]) {
      const button = element(id);
      button.addEventListener("click", () => armAndStop(button, clock, stopFromTheWindow));
    }
  }

  function listenForTheTrayStop() {
    if (!canListen()) return;
    listen("stopped-from-the-tray", (payload) => {
      stopScreenApprovalForGood?.();
      if (payload?.stopped !== true) showDepth(false);
      sayOnTheSurface(trayStopWords(payload, vocabulary().autostartItem));
    });
  }

  function trayContribute(payload) {
    const wanted = payload?.enabled;
    if (typeof wanted !== "boolean") return;
    showDepth(false);
    reveal(element(ids.contributeCard), "center");
    const status = lastStatus();
    const step = trayContributeStep(
      {
        legalAsking: legalStanding().asking,
        legalRead: legalStanding().read,
        statusRead: daemonConnected() && status !== null,
        policyStatus: status?.policyStatus ?? null,
        contributeOn: status?.policy?.enabled === true,
      },
      wanted,
    );
    const words = trayContributeWords(step);
    if (words !== null) {
      setText(ids.toggleOutcome, words);
    } else if (step === "write") {
      reportOutcome(ids.toggleOutcome, writeToggle(wanted));
    }
  }

  // Shows or hides Network's join code panel with its line; its button tells a screen reader
  // so. The panel's own view does it when the page has one.
  function showMintPanel(visible) {
    if (showMintPanelOf) {
      showMintPanelOf(visible);
      return;
    }
    element(ids.mintPanel).hidden = !visible;
    doc.getElementById(ADD_DEVICE_BUTTON_ID)?.setAttribute?.("aria-expanded", String(visible));
  }

  function trayAddDevice() {
    const firstRun = doc.getElementById(FIRST_RUN_PANEL_ID);
    const nearby = doc.getElementById(NEARBY_CARD_ID);
    const target = addDeviceTarget(shown(firstRun), shown(nearby));
    if (target === "join") {
      showDepth(false);
      reveal(firstRun, "start");
      doc.getElementById(FIRST_RUN_JOIN_CODE_ID)?.focus?.();
    } else if (target === "nearby") {
      showDepth(false);
      reveal(nearby, "start");
    } else {
      showDepth(true);
      showDepthSection("network");
      showMintPanel(true);
      const button = doc.getElementById(ADD_DEVICE_BUTTON_ID) ?? element(ids.mintPanel);
      reveal(button, "center");
      button.focus?.();
    }
  }

  function trayVistrel(payload) {
    showDepth(true);
    showDepthSection("vistrel");
    setText(ids.vistrelOpenOutcome, vistrelOpenRefusal(payload?.error ?? ""));
    reveal(element(ids.vistrelOpenButton), "center");
  }

  function listenForTheTrayMenu() {
    if (!canListen()) return;
    listen("contribute-from-the-tray", (payload) => trayContribute(payload));
    listen("add-device-from-the-tray", () => trayAddDevice());
    listen("vistrel-from-the-tray", (payload) => trayVistrel(payload));
  }

  // Opening Vistrel from its section: an answer asks for a file to be dropped; this build
  // refuses, and the refusal is said in words.
  function wireVistrelOpen() {
    element(ids.vistrelOpenButton).addEventListener("click", () => {
      setText(ids.vistrelOpenOutcome, "");
      invoke("vistrel_open").then(
        () => setText(ids.vistrelOpenOutcome, VISTREL_DROP_HINT),
        (reason) => setText(ids.vistrelOpenOutcome, vistrelOpenRefusal(reason)),
      );
    });
  }

  // The window state: whether this desktop shows a tray icon (else the window-only band), and
  // which panel a link asked for.
  function readWindowState() {
    return invoke("app_window_state").then(
      (answer) => {
        element(ids.windowOnly).hidden = !windowOnly(answer);
        if (linkPanel(answer) === "notifications") {
          showDepth(true);
          showDepthSection("device");
          reveal(doc.getElementById(NOTIFICATIONS_HEADING_ID), "start");
        }
      },
      () => {},
    );
  }

  function wireWindowState() {
    if (canListen()) listen("link-opened", () => readWindowState());
    doc.addEventListener?.("visibilitychange", () => {
      if (doc.visibilityState === "visible") readWindowState();
    });
    return readWindowState();
  }

  return {
    wireCloseNotice,
    wireStopButtons,
    wireVistrelOpen,
    listenForTheCloseNotice,
    listenForTheTrayStop,
    listenForTheTrayMenu,
    wireWindowState,
    readWindowState,
    showMintPanel,
    showCloseNotice,
  };
}

// What the page does on the events the native side emits and the frame itself handles: the
// close notice, the tray's stop, Contribute, Add a device and Vistrel, a link opened on the
// application; and the page's own two-tap "Stop everything now". Every listener is registered
// once at start and never removed; without the shell's listen function nothing is registered
// and the stop buttons still work through control_shutdown.

import { addDeviceTarget, linkPanel, trayContributeStep, windowOnly } from "./plain-words.js";
import { trayContributeWords } from "./strings.js";
import {
  armAndStop,
  closeNoticeWords,
  trayStopWords,
  vistrelOpenRefusal,
  windowStopWords,
} from "./stopping.js";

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

export function createNativeEvents(page) {
  // Whether the close notice now standing records that it was seen when dismissed.
  let recordSeen = false;

  function showCloseNotice(payload) {
    const words = closeNoticeWords(payload, page.vocabulary());
    page.setText(ids.closeNoticeHeading, words.heading);
    page.setText(ids.closeNoticeText, words.text);
    page.setText(ids.closeNoticeButton, words.button);
    recordSeen = words.recordSeen;
    const notice = page.element(ids.closeNotice);
    notice.hidden = false;
    scrollTo(notice, "start");
    page.element(ids.closeNoticeButton).focus?.();
  }

  function hideCloseNotice() {
    page.element(ids.closeNotice).hidden = true;
  }

  function wireCloseNotice() {
    page.element(ids.closeNoticeButton).addEventListener("click", () => {
      hideCloseNotice();
      if (!recordSeen) return;
      recordSeen = false;
      // Fire and forget: whether a later close asks again is the native side's decision.
      page.call("app_close_notice_seen").catch(() => {});
    });
  }

  function listenForTheCloseNotice() {
    if (!page.canListen()) return;
    page.listen("close-notice", (payload) => showCloseNotice(payload));
    page.listen("close-notice-withdrawn", () => hideCloseNotice());
  }

  function sayOnTheSurface(words) {
    page.setText(ids.askStatus, words);
  }

  // The window's own stop, after a second tap.
  function stopFromTheWindow() {
    page.stopScreenApprovalForGood();
    page
      .call("control_shutdown")
      .then(
        (value) => ({ status: "fulfilled", value }),
        (reason) => ({ status: "rejected", reason }),
      )
      .then((settlement) => {
        page.showDepth(false);
        sayOnTheSurface(windowStopWords(settlement, page.vocabulary().autostartItem));
      });
  }

  function wireStopButtons() {
    for (const id of [ids.surfaceStop, ids.depthStop, ids.windowOnlyStop]) {
      const button = page.element(id);
      button.addEventListener("click", () => armAndStop(button, page.clock, stopFromTheWindow));
    }
  }

  function listenForTheTrayStop() {
    if (!page.canListen()) return;
    page.listen("stopped-from-the-tray", (payload) => {
      page.stopScreenApprovalForGood();
      if (payload?.stopped !== true) page.showDepth(false);
      sayOnTheSurface(trayStopWords(payload, page.vocabulary().autostartItem));
    });
  }

  function trayContribute(payload) {
    const wanted = payload?.enabled;
    if (typeof wanted !== "boolean") return;
    page.showDepth(false);
    scrollTo(page.element(ids.contributeCard), "center");
    const status = page.lastStatus();
    const step = trayContributeStep(
      {
        legalAsking: page.legal.asking,
        legalRead: page.legal.read,
        statusRead: page.daemonConnected() && status !== null,
        policyStatus: status?.policyStatus ?? null,
        contributeOn: status?.policy?.enabled === true,
      },
      wanted,
    );
    const words = trayContributeWords(step);
    if (words !== null) {
      page.setText(ids.toggleOutcome, words);
    } else if (step === "write") {
      page.reportOutcome(ids.toggleOutcome, page.writeToggle(wanted));
    }
  }

  // Shows or hides Network's join code panel with its one line.
  function showMintPanel(visible) {
    page.element(ids.mintPanel).hidden = !visible;
  }

  function trayAddDevice() {
    const firstRun = page.doc.getElementById(FIRST_RUN_PANEL_ID);
    const nearby = page.doc.getElementById(NEARBY_CARD_ID);
    const target = addDeviceTarget(shown(firstRun), shown(nearby));
    if (target === "join") {
      page.showDepth(false);
      scrollTo(firstRun, "start");
      page.doc.getElementById(FIRST_RUN_JOIN_CODE_ID)?.focus?.();
    } else if (target === "nearby") {
      page.showDepth(false);
      scrollTo(nearby, "start");
    } else {
      page.showDepth(true);
      page.showDepthSection("network");
      showMintPanel(true);
      const button = page.doc.getElementById(ADD_DEVICE_BUTTON_ID) ?? page.element(ids.mintPanel);
      scrollTo(button, "center");
      button.focus?.();
    }
  }

  function trayVistrel(payload) {
    page.showDepth(true);
    page.showDepthSection("vistrel");
    page.setText(ids.vistrelOpenOutcome, vistrelOpenRefusal(payload?.error ?? ""));
    scrollTo(page.element(ids.vistrelOpenButton), "center");
  }

  function listenForTheTrayMenu() {
    if (!page.canListen()) return;
    page.listen("contribute-from-the-tray", (payload) => trayContribute(payload));
    page.listen("add-device-from-the-tray", () => trayAddDevice());
    page.listen("vistrel-from-the-tray", (payload) => trayVistrel(payload));
  }

  // Opening Vistrel from its section; this build refuses, and the refusal is said in words.
  function wireVistrelOpen() {
    page.element(ids.vistrelOpenButton).addEventListener("click", () => {
      page.setText(ids.vistrelOpenOutcome, "");
      page.call("vistrel_open").then(
        () => {},
        (reason) => page.setText(ids.vistrelOpenOutcome, vistrelOpenRefusal(reason)),
      );
    });
  }

  // The window state: whether this desktop shows a tray icon (else the window-only band), and
  // which panel a link asked for.
  function readWindowState() {
    return page.call("app_window_state").then(
      (answer) => {
        page.element(ids.windowOnly).hidden = !windowOnly(answer);
        if (linkPanel(answer) === "notifications") {
          page.showDepth(true);
          page.showDepthSection("device");
          scrollTo(page.doc.getElementById(NOTIFICATIONS_HEADING_ID), "start");
        }
      },
      () => {},
    );
  }

  function wireWindowState() {
    if (page.canListen()) page.listen("link-opened", () => readWindowState());
    page.doc.addEventListener?.("visibilitychange", () => {
      if (page.doc.visibilityState === "visible") readWindowState();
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

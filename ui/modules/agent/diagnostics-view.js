// The diagnostics panel of Depth › Advanced: the state line redrawn from every status answer,
// and View, Send and Discard. The page remembers the digest of the report it showed, and Send
// carries exactly that digest, so the daemon sends only bytes the person has seen. The words
// and the rule that enables Send live in diagnostics.js.

import {
  diagnosticsFailure,
  diagnosticsStateLine,
  discardWords,
  reportViewWords,
  sendDecision,
  sendWords,
} from "./diagnostics.js";
import { revealClear, writeText } from "../common/view-dom.js";

export const DIAGNOSTICS_PANEL_IDS = Object.freeze({
  panel: "diagnostics-panel",
  state: "diagnostics-state",
  view: "diagnostics-view-button",
  send: "diagnostics-send-button",
  discard: "diagnostics-discard-button",
  sendHint: "diagnostics-send-hint",
  report: "diagnostics-report",
  outcome: "diagnostics-outcome",
  reportProblem: "report-problem-button",
});

const ids = DIAGNOSTICS_PANEL_IDS;

export const DIAGNOSTICS_SECTION = "advanced";

export function createDiagnosticsView({
  invoke, element, setText, clock, lastStatus, refreshStatus, showDepth, showDepthSection,
}) {
  // The digest of the report on screen, from View's answer; null when none is shown.
  let shownDigest = null;
  let sending = false;
  // Every View and Discard takes the next number; an answer to an older press is not shown,
  // so a late View can never put a report back on screen after a Discard.
  let presses = 0;

  // Send's enabled state and the hint beside it, from the shown digest and the last status.
  function renderSend() {
    const decision = sendDecision(shownDigest, lastStatus());
    element(ids.send).disabled = sending || !decision.enabled;
    const hint = element(ids.sendHint);
    writeText(hint, decision.reason);
    hint.hidden = decision.enabled;
  }

  // Redraws the state line and Send from a status answer; called on every taken answer.
  function renderStatus(status) {
    setText(ids.state, diagnosticsStateLine(status, clock.now()));
    renderSend();
  }

  function hideReport() {
    shownDigest = null;
    const report = element(ids.report);
    report.textContent = "";
    report.hidden = true;
    renderSend();
  }

  async function viewReport() {
    presses += 1;
    const mine = presses;
    hideReport();
    setText(ids.outcome, "building the report…");
    let answer;
    try {
      answer = await invoke("control_diagnostics_show");
    } catch (error) {
      if (mine === presses) setText(ids.outcome, diagnosticsFailure(error));
      return;
    }
    if (mine !== presses) return;
    const seen = reportViewWords(answer);
    setText(ids.outcome, seen.words);
    if (!seen.shown) return;
    const report = element(ids.report);
    report.textContent = seen.reportText;
    report.hidden = false;
    shownDigest = seen.digest;
    renderSend();
  }

  async function sendReport() {
    const decision = sendDecision(shownDigest, lastStatus());
    if (sending) return;
    if (!decision.enabled) {
      setText(ids.outcome, decision.reason);
      renderSend();
      return;
    }
    const digest = shownDigest;
    sending = true;
    renderSend();
    setText(ids.outcome, "sending the report you viewed…");
    try {
      const result = sendWords(await invoke("control_diagnostics_send", { sha256: digest }));
      setText(ids.outcome, result.words);
      if (result.sent && shownDigest === digest) shownDigest = null;
    } catch (error) {
      setText(ids.outcome, diagnosticsFailure(error));
    } finally {
      sending = false;
      renderSend();
    }
    refreshStatus();
  }

  async function discardRecord() {
    presses += 1;
    const mine = presses;
    hideReport();
    setText(ids.outcome, "discarding the local record…");
    let words;
    try {
      words = discardWords(await invoke("control_diagnostics_discard"));
    } catch (error) {
      words = diagnosticsFailure(error);
    }
    if (mine === presses) setText(ids.outcome, words);
    refreshStatus();
  }

  // "Report a problem": Depth › Advanced with this panel in view.
  function openDiagnostics() {
    showDepth(true);
    showDepthSection(DIAGNOSTICS_SECTION);
    revealClear(element(ids.panel), "start");
  }

  function wireDiagnostics() {
    element(ids.view).addEventListener("click", () => viewReport());
    element(ids.send).addEventListener("click", () => sendReport());
    element(ids.discard).addEventListener("click", () => discardRecord());
    element(ids.reportProblem).addEventListener("click", () => openDiagnostics());
    renderSend();
  }

  return { wireDiagnostics, renderStatus, openDiagnostics, shownDigest: () => shownDigest };
}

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

export function createDiagnosticsPanel(page) {
  // The digest of the report on screen, from View's answer; null when none is shown.
  let shownDigest = null;
  let sending = false;
  // Every View and Discard takes the next number; an answer to an older press is not shown,
  // so a late View can never put a report back on screen after a Discard.
  let presses = 0;

  // Send's enabled state and the hint beside it, from the shown digest and the last status.
  function renderSend() {
    const decision = sendDecision(shownDigest, page.lastStatus());
    page.element(ids.send).disabled = sending || !decision.enabled;
    const hint = page.element(ids.sendHint);
    hint.textContent = decision.reason;
    hint.hidden = decision.enabled;
  }

  // Redraws the state line and Send from a status answer; called on every taken answer.
  function renderStatus(status) {
    page.setText(ids.state, diagnosticsStateLine(status, page.now()));
    renderSend();
  }

  function hideReport() {
    shownDigest = null;
    const report = page.element(ids.report);
    report.textContent = "";
    report.hidden = true;
    renderSend();
  }

  async function viewReport() {
    presses += 1;
    const mine = presses;
    hideReport();
    page.setText(ids.outcome, "building the report…");
    let answer;
    try {
      answer = await page.call("control_diagnostics_show");
    } catch (error) {
      if (mine === presses) page.setText(ids.outcome, diagnosticsFailure(error));
      return;
    }
    if (mine !== presses) return;
    const seen = reportViewWords(answer);
    page.setText(ids.outcome, seen.words);
    if (!seen.shown) return;
    const report = page.element(ids.report);
    report.textContent = seen.reportText;
    report.hidden = false;
    shownDigest = seen.digest;
    renderSend();
  }

  async function sendReport() {
    const decision = sendDecision(shownDigest, page.lastStatus());
    if (sending) return;
    if (!decision.enabled) {
      page.setText(ids.outcome, decision.reason);
      renderSend();
      return;
    }
    const digest = shownDigest;
    sending = true;
    renderSend();
    page.setText(ids.outcome, "sending the report you viewed…");
    try {
      const result = sendWords(await page.call("control_diagnostics_send", { sha256: digest }));
      page.setText(ids.outcome, result.words);
      if (result.sent && shownDigest === digest) shownDigest = null;
    } catch (error) {
      page.setText(ids.outcome, diagnosticsFailure(error));
    } finally {
      sending = false;
      renderSend();
    }
    page.refreshStatus();
  }

  async function discardRecord() {
    presses += 1;
    const mine = presses;
    hideReport();
    page.setText(ids.outcome, "discarding the local record…");
    let words;
    try {
      words = discardWords(await page.call("control_diagnostics_discard"));
    } catch (error) {
      words = diagnosticsFailure(error);
    }
    if (mine === presses) page.setText(ids.outcome, words);
    page.refreshStatus();
  }

  // "Report a problem": Depth › Advanced with this panel in view.
  function openDiagnostics() {
    page.showDepth(true);
    page.showDepthSection(DIAGNOSTICS_SECTION);
    page.element(ids.panel).scrollIntoView?.();
  }

  function wireDiagnostics() {
    page.element(ids.view).addEventListener("click", () => viewReport());
    page.element(ids.send).addEventListener("click", () => sendReport());
    page.element(ids.discard).addEventListener("click", () => discardRecord());
    page.element(ids.reportProblem).addEventListener("click", () => openDiagnostics());
    renderSend();
  }

  return { wireDiagnostics, renderStatus, openDiagnostics, shownDigest: () => shownDigest };
}

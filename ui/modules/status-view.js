// The daemon's status on the page: the status reading with its epoch, the status line and its
// Details, and the machine panel drawn from the same answer (signed-stop line, node and
// assignment, policy summary, storage line, last receipts, the Contribute switch) and its
// hardware scan.
//
// `page` is the frame's context (main.js): element helpers, `call`, the readings' hooks and
// the platform word.

import { createReading } from "./polling.js";
import {
  assignmentWords,
  contributeSwitchEnabled,
  haltWords,
  nodeWords,
  policySummary,
  receiptLines,
  SCANNING_WORDS,
  scanWords,
  storageLine,
} from "./daemon.js";
import {
  buildTrustLine,
  connectionWords,
  eligibilityWords,
  policyStatusWords,
  statusSentenceFor,
  workingWords,
} from "./status.js";
import { emptyListRow } from "./empty-rows.js";

// Every element this panel writes, by role.
export const STATUS_PANEL_IDS = Object.freeze({
  sentence: "status-sentence",
  detailsToggle: "status-details-toggle",
  details: "status-details",
  connection: "status-connection",
  eligibility: "eligibility",
  working: "status-working",
  policyStatus: "policy-status",
  buildTrust: "build-trust",
  toggleOutcome: "toggle-outcome",
  haltLine: "halt-line",
  node: "status-node",
  assignment: "status-assignment",
  policySummary: "policy-summary",
  storageLine: "storage-line",
  receipts: "receipts",
  scanButton: "machine-scan-button",
  scanOutcome: "machine-scan-outcome",
  contributeToggle: "contribute-toggle",
});

const ids = STATUS_PANEL_IDS;

export function createStatusPanel(page) {
  const reading = createReading({
    read: () => page.call("control_status"),
    isValid: (answer) => answer?.status === "ok",
    onBegin: () => page.readingsChanged(),
    onTaken: (answer, valid) => {
      page.setText(ids.connection, connectionWords({ status: "fulfilled", value: answer }));
      renderStatus(answer);
      page.onStatusTaken(answer, valid);
    },
    onRefused: (error) => {
      page.setText(ids.connection, connectionWords({ status: "rejected", reason: error }));
    },
    onSettled: ({ connected, becameConnected }) => {
      page.readingsChanged();
      sayStatus();
      page.onStatusSettled({ connected, becameConnected });
    },
  });

  // The status line's sentence, chosen again only when a status read settles (and once when
  // the line is wired, saying "checking").
  function sayStatus() {
    const readings = {
      statusRead: reading.settled,
      daemonConnected: reading.connected,
      lastStatus: reading.last,
    };
    page.setText(ids.sentence, statusSentenceFor(readings, page.platformWord()));
  }

  function renderReceipts(status) {
    const list = page.element(ids.receipts);
    const lines = receiptLines(status);
    const rows = lines.map((line) => {
      const item = page.doc.createElement("li");
      const head = page.doc.createElement("span");
      head.className = "t-mono";
      head.textContent = line.head;
      item.appendChild(head);
      if (line.cause !== null) {
        const cause = page.doc.createElement("span");
        cause.className = "sub receipt-cause";
        cause.textContent = line.cause;
        item.appendChild(cause);
      }
      return item;
    });
    if (rows.length === 0) rows.push(emptyListRow("no receipts yet", page.doc));
    list.replaceChildren(...rows);
  }

  // Everything drawn from one status answer, in order.
  function renderStatus(status) {
    const halt = haltWords(status);
    page.setText(ids.haltLine, halt);
    page.element(ids.haltLine).hidden = halt === "";
    page.setText(ids.node, nodeWords(status));
    page.setText(ids.eligibility, eligibilityWords(status));
    page.setText(ids.policyStatus, policyStatusWords(status));
    page.setText(ids.assignment, assignmentWords(status));
    page.setText(ids.working, workingWords(status));
    page.setText(ids.policySummary, policySummary(status));
    const toggle = page.element(ids.contributeToggle);
    toggle.checked = status?.policy?.enabled === true;
    toggle.disabled = !contributeSwitchEnabled(status);
    page.setText(ids.storageLine, storageLine(status));
    renderReceipts(status);
  }

  function wireStatusLine() {
    const toggle = page.element(ids.detailsToggle);
    const details = page.element(ids.details);
    toggle.addEventListener("click", () => {
      details.hidden = !details.hidden;
      toggle.setAttribute("aria-expanded", String(!details.hidden));
    });
    sayStatus();
  }

  // The build's trust word, asked once per load (unless the context is already held).
  function renderBuildTrust() {
    const known = page.appContext() ? Promise.resolve(page.appContext()) : page.call("app_context");
    return known.then(
      (answer) => {
        page.keepAppContext(answer);
        page.setText(ids.buildTrust, buildTrustLine(answer));
      },
      () => page.setText(ids.buildTrust, buildTrustLine(null)),
    );
  }

  // The hardware scan: at start and from Recommended Setup. Gives the scan's settlement.
  function refreshMachine() {
    page.setText(ids.scanOutcome, SCANNING_WORDS);
    return page.call("control_hardware_scan").then(
      (value) => {
        page.setText(ids.scanOutcome, scanWords({ status: "fulfilled", value }));
        return { status: "fulfilled", value };
      },
      (reason) => {
        page.setText(ids.scanOutcome, scanWords({ status: "rejected", reason }));
        return { status: "rejected", reason };
      },
    );
  }

  function wireMachine() {
    page.element(ids.scanButton).addEventListener("click", () => refreshMachine());
  }

  // The storage line before any status: the daemon is not connected yet.
  page.setText(ids.storageLine, storageLine(null));

  return {
    reading,
    refreshStatus: () => reading.refresh(),
    renderStatus,
    sayStatus,
    wireStatusLine,
    renderBuildTrust,
    refreshMachine,
    wireMachine,
  };
}

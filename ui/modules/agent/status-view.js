// The daemon's status on the page: the status reading with its epoch, the status line and its
// Details, and the machine panel drawn from the same answer (signed-stop line, node and
// assignment, policy summary, storage line, last receipts, the Contribute switch) and its
// hardware scan.
//
// Its dependencies are the frame's helpers, the app context's keeper, the platform word and
// the readings' hooks (`readingsChanged`, `onStatusTaken`, `onStatusSettled`) main.js gives.

import { createReading } from "../common/polling.js";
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
import { emptyListRow } from "../common/empty-rows.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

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

export function createStatusView({
  doc, invoke, element, setText, appContext, keepAppContext, onStatusSettled, onStatusTaken,
  platformWord, readingsChanged, onScan, onRescan,
}) {
  const reading = createReading({
    read: () => invoke("control_status"),
    isValid: (answer) => answer?.status === "ok",
    onBegin: () => readingsChanged(),
    onTaken: (answer, valid) => {
      setText(ids.connection, connectionWords({ status: "fulfilled", value: answer }));
      renderStatus(answer);
      onStatusTaken(answer, valid);
    },
    onRefused: (error) => {
      setText(ids.connection, connectionWords({ status: "rejected", reason: error }));
    },
    onSettled: ({ connected, becameConnected }) => {
      readingsChanged();
      sayStatus();
      onStatusSettled({ connected, becameConnected });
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
    setText(ids.sentence, statusSentenceFor(readings, platformWord()));
  }

  function renderReceipts(status) {
    const list = element(ids.receipts);
    const lines = receiptLines(status);
    const rows = lines.map((line) => {
      const item = doc.createElement("li");
      const head = doc.createElement("span");
      head.className = "t-mono";
      head.textContent = line.head;
      item.appendChild(head);
      if (line.cause !== null) {
        const cause = doc.createElement("span");
        cause.className = "sub receipt-cause";
        cause.textContent = line.cause;
        item.appendChild(cause);
      }
      return item;
    });
    if (rows.length === 0) rows.push(emptyListRow("no receipts yet", doc));
    replaceChildrenIfChanged(list, ...rows);
  }

  // Everything drawn from one status answer, in order.
  function renderStatus(status) {
    const halt = haltWords(status);
    setText(ids.haltLine, halt);
    element(ids.haltLine).hidden = halt === "";
    setText(ids.node, nodeWords(status));
    setText(ids.eligibility, eligibilityWords(status));
    setText(ids.policyStatus, policyStatusWords(status));
    setText(ids.assignment, assignmentWords(status));
    setText(ids.working, workingWords(status));
    setText(ids.policySummary, policySummary(status));
    const toggle = element(ids.contributeToggle);
    toggle.checked = status?.policy?.enabled === true;
    toggle.disabled = !contributeSwitchEnabled(status);
    setText(ids.storageLine, storageLine(status));
    renderReceipts(status);
  }

  function wireStatusLine() {
    const toggle = element(ids.detailsToggle);
    const details = element(ids.details);
    toggle.addEventListener("click", () => {
      details.hidden = !details.hidden;
      toggle.setAttribute("aria-expanded", String(!details.hidden));
    });
    sayStatus();
  }

  // The build's trust word, asked once per load (unless the context is already held).
  function renderBuildTrust() {
    const known = appContext() ? Promise.resolve(appContext()) : invoke("app_context");
    return known.then(
      (answer) => {
        keepAppContext(answer);
        setText(ids.buildTrust, buildTrustLine(answer));
      },
      () => setText(ids.buildTrust, buildTrustLine(null)),
    );
  }

  // The hardware scan: at start and from Recommended Setup. Gives the scan's settlement.
  function refreshMachine() {
    setText(ids.scanOutcome, SCANNING_WORDS);
    return invoke("control_hardware_scan")
      .then(
        (value) => {
          setText(ids.scanOutcome, scanWords({ status: "fulfilled", value }));
          return { status: "fulfilled", value };
        },
        (reason) => {
          setText(ids.scanOutcome, scanWords({ status: "rejected", reason }));
          return { status: "rejected", reason };
        },
      )
      .then((settlement) => {
        onScan?.(settlement);
        return settlement;
      });
  }

  function wireMachine() {
    // A rescan asked for by the person is followed by what reads after it (the roster).
    element(ids.scanButton).addEventListener("click", () =>
      refreshMachine().then((settlement) => onRescan?.(settlement)),
    );
  }

  // The storage line before any status: the daemon is not connected yet.
  setText(ids.storageLine, storageLine(null));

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

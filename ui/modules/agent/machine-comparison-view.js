// The sensed / declared / hub-persisted comparison on the My machine card, redrawn after each
// hardware scan, status and roster reading.

import { comparisonRows, comparisonSub, ownRosterNode, persistedCapabilities } from "./machine-comparison.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const MACHINE_COMPARISON_IDS = Object.freeze({
  rows: "machine-compare-rows",
  sub: "machine-compare-sub",
});

const ids = MACHINE_COMPARISON_IDS;

export function createMachineComparisonView({ doc, element, setText, clock, lastStatus, roster }) {
  let sensed = null;

  function render() {
    const status = lastStatus();
    const reading = roster.reading();
    const node = reading.lastRoster?.httpStatus === 200 ? ownRosterNode(roster.listedNodes(), status?.nodeId) : null;
    const rows = comparisonRows(sensed, status?.capabilities, persistedCapabilities(node));
    replaceChildrenIfChanged(
      element(ids.rows),
      ...rows.map((row) => {
        const line = doc.createElement("tr");
        const head = doc.createElement("th");
        head.setAttribute("scope", "row");
        head.textContent = row.fact;
        line.appendChild(head);
        row.cells.forEach((text, at) => {
          const cell = doc.createElement("td");
          cell.textContent = text;
          if (row.differs[at]) cell.className = "differs";
          line.appendChild(cell);
        });
        return line;
      }),
    );
    setText(
      ids.sub,
      comparisonSub({
        rosterError: reading.rosterError,
        rosterLoaded: reading.lastRoster !== null,
        node,
        rows,
        now: clock.now(),
      }),
    );
  }

  // Each hardware scan's settlement: its capabilities are the sensed column.
  function takeScan(settlement) {
    if (settlement.status === "fulfilled" && settlement.value?.capabilities) {
      sensed = settlement.value.capabilities;
    }
    render();
  }

  return { render, takeScan };
}

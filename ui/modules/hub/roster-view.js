// The pool's roster on the page: the list of machines under Depth › Network and the Pooled
// Storage table with its aggregate line and its "Refresh" button. This panel owns the roster
// read (at start, every 15 s, and after the acts that change what the hub lists); the other
// panels read its last answer through `rosterNodes()`. The words come from roster.js.

import { meterWidth } from "../common/wording.js";
import { viewsElsewhere } from "../agent/probes.js";
import {
  REFRESHING_ROSTER,
  STORAGE_COLUMNS,
  hubMachineName,
  identifierRows,
  listedNodes,
  networkPlaceholder,
  networkRow,
  poolViewWords,
  refreshedWords,
  rosterErrorOf,
  rosterNodes,
  storageView,
} from "./roster.js";
import { emptyListRow, emptyTableRow } from "../common/empty-rows.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const ROSTER_PANEL_IDS = Object.freeze({
  nodeRows: "node-rows",
  storageRows: "pool-storage-rows",
  aggregate: "pool-aggregate",
  refresh: "pool-storage-refresh",
  refreshOutcome: "pool-storage-outcome",
  identifiers: "identifier-machine-rows",
});

const ids = ROSTER_PANEL_IDS;

// `afterRender()`, when given, runs after every redraw (the At a glance card follows it).
export function createRosterView({
  doc, invoke, element, setText, clock, lastIdentity, lastStatus, platformWord, afterRender,
}) {
  // The last read: its answer, or the refusal it met (worded when drawn, so the name of the
  // machine that started the pool is the one the latest identity answer gives).
  const last = { loaded: false, lastRoster: null, failure: null, elsewhere: false };
  let generation = 0;

  function span(className, text) {
    const item = doc.createElement("span");
    item.className = className;
    item.textContent = text;
    return item;
  }

  function context() {
    const status = lastStatus();
    return {
      ownNodeId: status?.nodeId,
      platform: platformWord(),
      keyringPresent: status?.seal?.keyring?.present === true,
    };
  }

  // The machine that started the pool, named from the hub address this device was given.
  function hubMachine() {
    return hubMachineName(lastIdentity()?.config?.hubUrl);
  }

  // The reading the words are drawn from, with the roster error in words.
  function current() {
    const rosterError = last.failure !== null
      ? poolViewWords(last.failure.error, hubMachine())
      : last.lastRoster !== null
        ? rosterErrorOf(last.lastRoster)
        : null;
    return {
      loaded: last.loaded,
      lastRoster: last.lastRoster,
      elsewhere: last.elsewhere,
      rosterError,
    };
  }

  function drawNetwork(reading, now) {
    const placeholder = networkPlaceholder(reading);
    const items = listedNodes(reading.lastRoster).map((node) => {
      const row = networkRow(node, context(), now);
      const item = doc.createElement("li");
      item.className = "node-row";
      item.appendChild(span(`node-light node-light-${row.light}`, ""));
      const who = span("node-who", "");
      who.appendChild(span("node-name", row.name));
      // A blank between the name and its line, so the two never read as one word.
      who.appendChild(doc.createTextNode(" "));
      who.appendChild(span("sub node-meta", row.meta));
      item.appendChild(who);
      const trust = span(row.warning ? "chip warn" : "chip", row.trust);
      trust.title = row.trustTooltip;
      item.appendChild(trust);
      item.appendChild(span(row.good ? "chip ok" : "chip", row.state));
      return item;
    });
    if (placeholder !== null && placeholder !== "") items.push(emptyListRow(placeholder, doc));
    replaceChildrenIfChanged(element(ids.nodeRows), ...items);
  }

  function cell(text) {
    const item = doc.createElement("td");
    item.textContent = text;
    return item;
  }

  function drawStorage(reading, now) {
    const view = storageView(reading, context(), now);
    const rows = view.rows.map((row) => {
      const line = doc.createElement("tr");
      for (const text of [row.node, row.state, row.free]) line.appendChild(cell(text));
      const budget = cell(row.budget);
      if (row.bar !== null) {
        const bar = span("storage-bar", "");
        const fill = span("storage-fill", "");
        fill.style.width = meterWidth(row.bar / 100);
        bar.appendChild(fill);
        budget.appendChild(bar);
      }
      line.appendChild(budget);
      for (const text of [row.disk, row.tier]) line.appendChild(cell(text));
      return line;
    });
    if (view.empty !== null) rows.push(emptyTableRow(STORAGE_COLUMNS, view.empty, doc));
    replaceChildrenIfChanged(element(ids.storageRows), ...rows);
    setText(ids.aggregate, view.aggregate);
  }

  // Depth › Advanced: each listed machine's name and id.
  function drawIdentifiers(reading) {
    const rows = identifierRows(listedNodes(reading.lastRoster), context()).map((row) => {
      const line = doc.createElement("tr");
      line.appendChild(cell(row.name));
      const id = cell(row.id);
      id.className = "t-mono";
      line.appendChild(id);
      return line;
    });
    replaceChildrenIfChanged(element(ids.identifiers), ...rows);
  }

  function render() {
    const now = clock.now();
    const reading = current();
    drawNetwork(reading, now);
    drawStorage(reading, now);
    if (doc.getElementById(ids.identifiers)) drawIdentifiers(reading);
    afterRender?.();
  }

  // Reads the roster and redraws every panel that shows it; never throws. A read overtaken
  // by a newer one is dropped, so a slow answer cannot replace a newer roster.
  async function refreshRoster() {
    generation += 1;
    const mine = generation;
    let settled;
    try {
      settled = { ok: true, value: await invoke("hub_node_roster") };
    } catch (error) {
      settled = { ok: false, error };
    }
    if (mine !== generation) return;
    last.loaded = true;
    if (settled.ok) {
      last.lastRoster = settled.value;
      last.elsewhere = false;
      last.failure = null;
    } else {
      // A failed read keeps no stale roster.
      last.lastRoster = null;
      last.elsewhere = viewsElsewhere(settled.error);
      last.failure = { error: settled.error };
    }
    render();
  }

  async function refreshPressed() {
    const button = element(ids.refresh);
    button.disabled = true;
    try {
      setText(ids.refreshOutcome, REFRESHING_ROSTER);
      await refreshRoster();
      setText(ids.refreshOutcome, refreshedWords(last.elsewhere));
    } finally {
      button.disabled = false;
    }
  }

  function wire() {
    element(ids.refresh).addEventListener("click", () => refreshPressed());
  }

  render();

  return {
    refreshRoster,
    wire,
    render,
    // Every node of the last roster answer, revoked ones included; none after a failed read.
    rosterNodes: () => rosterNodes(last.lastRoster),
    reading: current,
    // The last answer (null after a failed read) and the nodes the panels list.
    lastRoster: () => last.lastRoster,
    listedNodes: () => listedNodes(last.lastRoster),
    hubMachine,
  };
}

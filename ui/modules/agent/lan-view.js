// The Network section's LAN view and its bandwidth test on the page. The view is the daemon's
// LAN reading (sharing here, its note, the pool mesh and the peers of both), read at start,
// every 20 s and after a test the daemon queued. "Test bandwidth" measures this machine to
// the hub first, then one peer: a resolved LAN peer while sharing here is on, else the pool
// mesh's first peer. The words come from lan.js; this module only calls and draws.

import { FOLLOW_UP_DELAYS, createReading, createTimers } from "../common/polling.js";
import { emptyListRow } from "../common/empty-rows.js";
import {
  HUB_PROBE_BYTES,
  MEASURING_HUB,
  hubProbeRow,
  lanOf,
  lanView,
  measureOutcomeLine,
  measureTarget,
  peerLabel,
  peerTestOutcome,
} from "./lan.js";
import { meterWidth } from "../common/wording.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const LAN_PANEL_IDS = Object.freeze({
  summary: "lan-summary",
  note: "lan-note",
  peers: "lan-peer-rows",
  mesh: "lan-mesh",
  meshPeers: "lan-mesh-rows",
  measureButton: "bandwidth-test-button",
  outcome: "bandwidth-outcome",
  rows: "bw-rows",
});

const ids = LAN_PANEL_IDS;

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

export function createLanView({
  doc, invoke, element, setText, clock, timers = createTimers(clock),
}) {
  // What the view shows, and the LAN object a test decides on: kept from the last answer,
  // forgotten when the daemon stops answering, so no test aims at a peer it can no longer
  // vouch for.
  let state = { kind: "unread" };
  let lan = null;

  const reading = createReading({
    read: () => invoke("control_lan_status"),
    onTaken: (answer) => {
      state = { kind: "taken", answer };
      lan = lanOf(answer);
      renderLan();
    },
    onRefused: (error) => {
      state = { kind: "unreachable", error };
      lan = null;
      renderLan();
    },
  });

  function textItem(className, text) {
    const span = doc.createElement("span");
    span.className = className;
    span.textContent = text;
    return span;
  }

  function listRows(listId, rows, emptySentence, draw) {
    const items = rows.map((row) => {
      const item = doc.createElement("li");
      for (const part of draw(row)) item.appendChild(part);
      return item;
    });
    if (items.length === 0) items.push(emptyListRow(emptySentence, doc));
    replaceChildrenIfChanged(element(listId), ...items);
  }

  function renderLan() {
    const view = lanView(state);
    setText(ids.summary, view.summary);
    setText(ids.note, view.note);
    element(ids.note).hidden = view.note === "";
    setText(ids.mesh, view.mesh);
    listRows(ids.peers, view.peers, view.peersEmpty, (peer) => [
      textItem("t-mono lan-endpoint", peer.endpoint),
      textItem("sub", peer.state),
    ]);
    listRows(ids.meshPeers, view.meshPeers, view.meshPeersEmpty, (peer) => [
      textItem("t-mono lan-endpoint", peer.endpoint),
    ]);
  }

  // The bandwidth rows: one per measured link, the hub's with its bar.
  function renderRows(rows) {
    const items = rows.map((row) => {
      const item = doc.createElement("li");
      item.className = "bw-row";
      item.appendChild(textItem("bw-label", row.label));
      item.appendChild(textItem("t-mono bw-value", row.value));
      if (row.bar) {
        const bar = textItem("bw-bar", "");
        const fill = textItem("bw-fill", "");
        fill.style.width = meterWidth(row.fraction);
        bar.appendChild(fill);
        item.appendChild(bar);
      }
      return item;
    });
    replaceChildrenIfChanged(element(ids.rows), ...items);
  }

  // The hub probe first; a failing one is reported and the peer test still runs. A test the
  // daemon queued is read back twice through the LAN view.
  async function measure() {
    const button = element(ids.measureButton);
    button.disabled = true;
    try {
      setText(ids.outcome, MEASURING_HUB);
      const hub = hubProbeRow(
        await settle(invoke("hub_bandwidth_probe", { bytes: HUB_PROBE_BYTES })),
      );
      const rows = [{ ...hub, bar: true }];
      renderRows(rows);
      const target = measureTarget(lan);
      let peer = null;
      if (target !== null) {
        const test = invoke(target.command, { peerEndpointId: target.peerEndpointId });
        peer = peerTestOutcome(target, await settle(test));
        rows.push({ label: peerLabel(target), value: peer.words, bar: false });
        renderRows(rows);
        if (peer.queued) timers.after(FOLLOW_UP_DELAYS.bandwidthProbe, () => refreshLan());
      }
      const line = measureOutcomeLine(hub, target, peer);
      setText(ids.outcome, line);
      return line;
    } finally {
      button.disabled = false;
    }
  }

  function refreshLan() {
    return reading.refresh();
  }

  function wireLan() {
    element(ids.measureButton).addEventListener("click", () => measure());
  }

  renderLan();

  return { reading, refreshLan, measure, wireLan, currentLan: () => lan };
}

// The words and decisions of the Network section's LAN view and its bandwidth test: what the
// daemon's LAN view says, which peer a test measures, and the outcome of each part of the
// test. Pure: each function takes readings or settlements and gives text or plain data.

import { describeError, firstCharacters, rate } from "../common/wording.js";
import { viewsElsewhere } from "./probes.js";
import { isObject, isText } from "../common/values.js";

// The size of the hub probe: 8 MiB.
export const HUB_PROBE_BYTES = 8_388_608;

export const MEASURING_HUB = "measuring this machine ⇄ hub (8 MiB under the pinned CA)…";
export const HUB_ROW_LABEL = "this machine ⇄ hub";
export const HUB_MEASURED_ELSEWHERE = "measured on the machine that started your pool";
export const NO_PEER_TO_MEASURE =
  "peers: none to measure — sharing here has no resolved peer and the pool mesh has none";

export const LAN_NOT_READ = "LAN: not read yet";

// The LAN object a read keeps: the answer's `lan`, or null when it carries none.
export function lanOf(answer) {
  return isObject(answer?.lan) ? answer.lan : null;
}

function lanPeers(lan) {
  return Array.isArray(lan?.peers) ? lan.peers.filter(isObject) : [];
}

function meshOn(lan) {
  const mesh = lan?.mesh;
  return mesh === true || (isObject(mesh) && mesh.enabled === true);
}

// A mesh peer's endpoint id: the peer itself when the daemon lists ids, else its `endpointId`.
function meshPeerId(peer) {
  if (isText(peer)) return peer;
  return isText(peer?.endpointId) ? peer.endpointId : null;
}

function meshPeers(lan) {
  const peers = isObject(lan?.mesh) && Array.isArray(lan.mesh.peers) ? lan.mesh.peers : [];
  return peers.filter((peer) => isText(peer) || isObject(peer));
}

function onOff(on) {
  return on ? "on" : "off";
}

function plural(count, noun) {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

// The LAN view's lines from the state of its reading:
// - { kind: "unread" } before the first read settles;
// - { kind: "unreachable", error } when the last read failed;
// - { kind: "taken", answer } when the daemon answered.
// Gives the summary, the note, the mesh line, the LAN peer rows and the mesh peer rows, and
// the sentence each list shows when it is empty.
export function lanView(state) {
  const view = {
    summary: LAN_NOT_READ,
    note: "",
    mesh: "mesh: not read yet",
    peers: [],
    peersEmpty: "no LAN view yet",
    meshPeers: [],
    meshPeersEmpty: "no mesh view yet",
  };
  if (state?.kind === "unreachable") {
    const words = describeError(state.error);
    return {
      ...view,
      summary: `LAN: the daemon is unreachable — ${words}`,
      mesh: "mesh: unknown while the daemon is unreachable",
      peersEmpty: "no peers: the daemon did not answer",
      meshPeersEmpty: "no mesh peers: the daemon did not answer",
    };
  }
  if (state?.kind !== "taken") return view;
  const answer = state.answer;
  const lan = lanOf(answer);
  if (lan === null) {
    const refused = isObject(answer) && answer.status !== undefined && answer.status !== "ok";
    const code = isText(answer?.code) ? answer.code : String(answer?.status);
    return {
      ...view,
      summary: refused
        ? `LAN: the daemon refused the LAN read (${code})`
        : "LAN: the daemon sent no LAN view",
      mesh: "mesh: unknown",
      peersEmpty: "no LAN peers listed",
      meshPeersEmpty: "no mesh peers listed",
    };
  }
  const peers = lanPeers(lan);
  const mesh = meshPeers(lan);
  return {
    summary: `LAN sharing ${onOff(lan.enabled === true)} · ${plural(peers.length, "peer")}`,
    note: isText(lan.note) ? lan.note : "",
    mesh: `pool mesh ${onOff(meshOn(lan))} · ${plural(mesh.length, "peer")}`,
    peers: peers.map((peer) => ({
      endpoint: isText(peer.endpointId) ? peer.endpointId : "?",
      state: peer.resolved === true ? "resolved" : "not resolved",
    })),
    peersEmpty: "no LAN peers seen yet",
    meshPeers: mesh.map((peer) => ({ endpoint: meshPeerId(peer) ?? "?" })),
    meshPeersEmpty: "no mesh peers",
  };
}

// The peer a bandwidth test measures: with LAN sharing on, the first resolved LAN peer;
// else, with the pool mesh on, its first peer. Null when there is none. Only a peer with an
// endpoint id can be named to the daemon.
export function measureTarget(lan) {
  if (lan?.enabled === true) {
    const peer = lanPeers(lan).find((p) => p.resolved === true && isText(p.endpointId));
    if (peer) {
      const peerEndpointId = peer.endpointId;
      return { kind: "lan", command: "control_lan_bandwidth_test", peerEndpointId };
    }
  }
  if (meshOn(lan)) {
    const id = meshPeers(lan).map(meshPeerId).find(isText);
    if (id) return { kind: "mesh", command: "control_mesh_bandwidth_test", peerEndpointId: id };
  }
  return null;
}

// The hub probe's row: its rate and the bar's fraction of 1 GB/s after a 200 answer; else a
// note and an empty bar.
export function hubProbeRow(settlement) {
  if (settlement.status === "rejected") {
    const reason = settlement.reason;
    const note = viewsElsewhere(reason) ? HUB_MEASURED_ELSEWHERE : describeError(reason);
    return { label: HUB_ROW_LABEL, value: note, fraction: null };
  }
  const answer = settlement.value;
  if (answer?.httpStatus === 200) {
    const perSecond = answer.bytesPerSecond;
    const measured = typeof perSecond === "number" && Number.isFinite(perSecond);
    const fraction = measured ? perSecond / 1e9 : null;
    return { label: HUB_ROW_LABEL, value: rate(perSecond), fraction };
  }
  const status = answer?.httpStatus ?? "?";
  return { label: HUB_ROW_LABEL, value: `hub answered ${status}`, fraction: null };
}

// How a peer is named in the outcome: the kind of link and the first 8 digits of its id.
export function peerLabel(target) {
  const link = target.kind === "lan" ? "LAN peer" : "mesh peer";
  return `this machine ⇄ ${link} ${firstCharacters(target.peerEndpointId, 8)}…`;
}

// The peer test's words and whether the daemon queued it (only a queued test is read back).
export function peerTestOutcome(target, settlement) {
  if (settlement.status === "rejected") {
    return { queued: false, words: describeError(settlement.reason) };
  }
  const answer = settlement.value;
  if (answer?.queued === true) {
    const pending = answer.alreadyPending === true ? " (already pending)" : "";
    const words = `test queued${pending} — the LAN view is read again in 6 s and 15 s`;
    return { queued: true, words };
  }
  const refused = isObject(answer) && answer.status !== undefined && answer.status !== "ok";
  const code = refused && isText(answer.code) ? ` (${answer.code})` : "";
  return { queued: false, words: `not queued${code}` };
}

// The test's outcome line once it ended: the hub's part, then the peer's part.
export function measureOutcomeLine(hubRow, target, peer) {
  const hub = `hub: ${hubRow.value}`;
  if (target === null) return `${hub} · ${NO_PEER_TO_MEASURE}`;
  return `${hub} · ${peerLabel(target)}: ${peer.words}`;
}

// The comparison on the My machine card: what the hardware scan sensed, what the daemon
// declares and what the hub keeps for this machine, fact by fact. Pure: it takes the readings
// and gives rows and the card's sub-line.

import { ago, gigabytes } from "../common/wording.js";
import { isObject } from "../common/values.js";

const MISSING = "–";

// The facts compared, each with how its value reads.
const FACTS = [
  ["os", (v) => String(v)],
  ["osVersion", (v) => String(v)],
  ["architecture", (v) => String(v)],
  ["cpuLogicalCores", (v) => String(v)],
  ["memoryBytes", (v) => (typeof v === "number" ? `${gigabytes(v)} GB` : String(v))],
  ["storageAvailableBytes", (v) => (typeof v === "number" ? `${gigabytes(v)} GB` : String(v))],
  ["accelerators", (v) => (Array.isArray(v) ? String(v.length) : String(v))],
];

function present(value) {
  return value !== undefined && value !== null;
}

// The roster's node for this machine, when it lists one.
export function ownRosterNode(nodes, ownNodeId) {
  if (typeof ownNodeId !== "string" || ownNodeId === "") return null;
  return nodes.find((node) => node?.id === ownNodeId) ?? null;
}

// The rows: each fact's three readings ("–" when missing) and which of them differ from the
// first present reading of the row.
export function comparisonRows(sensed, declared, persisted) {
  const columns = [sensed, declared, persisted].map((caps) => (isObject(caps) ? caps : {}));
  return FACTS.map(([fact, words]) => {
    const cells = columns.map((caps) => (present(caps[fact]) ? words(caps[fact]) : null));
    const first = cells.find((cell) => cell !== null) ?? null;
    return {
      fact,
      cells: cells.map((cell) => cell ?? MISSING),
      differs: cells.map((cell) => cell !== null && first !== null && cell !== first),
    };
  });
}

// The hub-persisted column: the node's capabilities when they are a non-empty object.
export function persistedCapabilities(node) {
  const caps = node?.capabilities;
  return isObject(caps) && Object.keys(caps).length > 0 ? caps : null;
}

// The card's sub-line: the hub's part after a failed roster read, for this machine in the
// roster, without it, or before any roster.
export function comparisonSub({ rosterError, rosterLoaded, node, rows, now }) {
  let hub = "hub view: not loaded";
  if (rosterError !== null && rosterError !== undefined) hub = `hub view: ${rosterError}`;
  else if (node !== null) {
    const differs = rows.some((row) => row.differs.some(Boolean));
    hub =
      `hub view ${differs ? "differs" : "matches"} · ${node.live === true ? "live" : "not live"} · ` +
      `last heartbeat ${ago(node.lastHeartbeatAt, now)}`;
  } else if (rosterLoaded) hub = "hub view: this node is not in the roster yet";
  return `sensed vs declared vs hub-persisted · ${hub}`;
}

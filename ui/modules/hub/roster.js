// The words of the pool's roster as the hub keeps it: the Network list of machines, the
// Pooled Storage table with its aggregate line, and the sentence a joined device shows where
// the pool-wide view lives. Pure: each function takes answers, nodes and the instant "now" and
// gives text or plain data; nothing here reads the page, the clock or the native side.

import { ago, describeError, gigabytes, plural, rate } from "../common/wording.js";
import { isNumber, isObject, isText } from "../common/values.js";
import { machineName } from "../common/decisions.js";
import { DISK_READ_BENCHMARK, DISK_WRITE_BENCHMARK } from "../agent/probes.js";
import { hubMachineName, viewElsewhere, viewsElsewhere } from "./operator-views.js";

export const NO_MACHINES_LISTED = "roster: no machines listed yet";
export const AGGREGATE_NOT_LOADED = "aggregate: not loaded";
export const AGGREGATE_ELSEWHERE =
  "aggregate: the pool's storage is summed on the machine that started your pool";
export const STORAGE_ROSTER_FAILED = "the roster could not be read, so no machines are listed here";
export const STORAGE_NO_MACHINES =
  "no machines in this pool yet — join one from This device, or invite another machine";
export const AGGREGATE_NO_NODES = "aggregate: no nodes in the roster";
export const REFRESHING_ROSTER = "refreshing the roster…";
export const ROSTER_REFRESHED = "roster refreshed";
export const OWN_LINE_CURRENT =
  "this device's own storage line is current; the pool's list lives on the machine that started it";
export const TRUST_TOOLTIP =
  "computed from what exists: the hub never holds the keyring, so only this device can state " +
  "read-capable for itself (see This device)";
export const STORAGE_COLUMNS = 6;

// The machine that started the pool and the sentence of a view that lives there.
export { hubMachineName, viewElsewhere };

// A failed pool-wide read in words: where the view lives for the operator-views refusal,
// else the failure's own words.
export function poolViewWords(error, hubName) {
  return viewsElsewhere(error) ? viewElsewhere(hubName) : describeError(error);
}

// The roster error of an answer: none for status 200, else the status and the hub's code.
export function rosterErrorOf(answer) {
  if (answer?.httpStatus === 200) return null;
  const status = isNumber(answer?.httpStatus) ? answer.httpStatus : "?";
  const code = isText(answer?.body?.code) ? answer.body.code : "no roster";
  return `hub answered ${status} (${code})`;
}

// Every node of a roster answer (revoked ones included), and those the panels list.
export function rosterNodes(answer) {
  const nodes = answer?.body?.nodes;
  return Array.isArray(nodes) ? nodes.filter(isObject) : [];
}

export function listedNodes(answer) {
  return rosterNodes(answer).filter((node) => node.trustState !== "revoked");
}

const capability = (node, key) => (isObject(node.capabilities) ? node.capabilities[key] : undefined);

// The attestation ladder of a node: its word, the tooltip and whether it warns.
export function ladder(node, now) {
  const attestation = isObject(node.attestation) ? node.attestation : {};
  if (node.trustState === "quarantined") {
    const cause = isText(attestation.failureCause) ? attestation.failureCause : "cause not recorded";
    return {
      word: `quarantined · ${cause}`,
      tooltip:
        `quarantined by the hub ${ago(attestation.failedAt, now)} (${cause}): sessions dropped, ` +
        "work requeued, credentials kept; only a person's readmit ceremony (zelph-operator node " +
        "readmit) lets it back — the ladder's one automatic trust write",
      warning: true,
    };
  }
  const tier = isText(attestation.tier) ? attestation.tier : "none";
  if (tier === "none") {
    return {
      word: "attestation none",
      tooltip:
        "no attestation key — the owner has not run `attest enroll` on that device; nothing " +
        "behaves differently, the ladder is rendered, never enforced",
      warning: false,
    };
  }
  if (attestation.challengeAwaitedSince !== undefined && attestation.challengeAwaitedSince !== null) {
    return {
      word: `${tier} · awaiting its challenge`,
      tooltip:
        "the hub asked this device to prove possession of its enrolled key " +
        `${ago(attestation.challengeAwaitedSince, now)} and is waiting for an answer on its next ` +
        "beat — nothing is wrong: a device that is asleep or offline is absent, never evading, " +
        "and the same challenge is presented again when it beats",
      warning: false,
    };
  }
  const verified = ago(attestation.lastVerifiedAt, now);
  const digest = isText(attestation.keyDigest) ? attestation.keyDigest.slice(0, 23) : "?";
  const kind = isText(attestation.codeIdentityKind) ? attestation.codeIdentityKind : "?";
  return {
    word:
      attestation.possessionProven === true ? `${tier} · proven ${verified}` : `${tier} · not yet proven`,
    tooltip:
      `attestation ${tier}: custody is the enrolling binary's word (custodySelfReported: true, ` +
      "vendorAttested: false); what the hub knows is possession of exactly the enrolled key — " +
      `last verified challenge ${verified}, key ${digest}…, code identity ${kind}, enrolled ` +
      `${ago(attestation.enrolledAt, now)}`,
    warning: false,
  };
}

// One row of the Network list. `context` holds this machine's node id, its platform word and
// whether this device holds the keyring.
export function networkRow(node, context, now) {
  const admitted = node.trustState === "admitted";
  const live = node.live === true;
  const os = capability(node, "os");
  const cores = isNumber(capability(node, "cpuLogicalCores"))
    ? capability(node, "cpuLogicalCores")
    : "?";
  const mine = isText(context.ownNodeId) && node.id === context.ownNodeId;
  let trust = !admitted
    ? "not admitted"
    : mine && context.keyringPresent
      ? "read-capable · contribute-capable"
      : "contribute-capable";
  const budget = capability(node, "storageBudgetBytes");
  if (isNumber(budget)) trust += ` · storage ${budget === 0 ? "0" : `${gigabytes(budget)} GB`}`;
  const steps = ladder(node, now);
  return {
    light: live ? "live" : admitted ? "plain" : "idle",
    name: machineName(node, context.ownNodeId, context.platform),
    meta: isText(os)
      ? `${os} · ${cores} cores · ${gigabytes(capability(node, "memoryBytes"))} GB`
      : "no heartbeat yet",
    trust: `${trust} · ${steps.word}`,
    trustTooltip: `${TRUST_TOOLTIP} · ${steps.tooltip}`,
    warning: steps.warning,
    state: live
      ? node.working === true
        ? "working"
        : "live"
      : `${isText(node.trustState) ? node.trustState : "?"} · not live`,
    good: live,
  };
}

// The sentence the Network list shows when the roster lists no node at all, or null.
export function networkPlaceholder(reading) {
  if (rosterNodes(reading.lastRoster).length > 0) return null;
  if (reading.elsewhere) return reading.rosterError;
  if (reading.rosterError !== null) return `roster: ${reading.rosterError}`;
  return NO_MACHINES_LISTED;
}

function benchmark(node, id) {
  const list = Array.isArray(node.benchmarks) ? node.benchmarks : [];
  return list.find((entry) => isObject(entry) && entry.benchmarkId === id);
}

// One row of the Pooled Storage table; `bar` is the used share in whole percent, or null.
export function storageRow(node, context, now) {
  const admitted = node.trustState === "admitted";
  const budget = capability(node, "storageBudgetBytes");
  const used = isNumber(capability(node, "storageUsedBytes")) ? capability(node, "storageUsedBytes") : 0;
  const free = capability(node, "storageAvailableBytes");
  const trustState = isText(node.trustState) ? node.trustState : "?";
  let state = node.live === true ? "live" : `${trustState} · not live`;
  if (node.diskBenchmarkRequestedAt !== undefined && node.diskBenchmarkRequestedAt !== null) {
    state += ` · disk test requested ${ago(node.diskBenchmarkRequestedAt, now)}`;
  }
  let budgetWords = "no consent advertised";
  let bar = null;
  if (isNumber(budget)) {
    budgetWords = budget === 0 ? "0 (stores nothing)" : `${gigabytes(budget)} GB`;
    budgetWords += ` · used ${gigabytes(used)} GB`;
    if (budget > 0) bar = Math.min(100, Math.round((used / budget) * 100));
  }
  const read = benchmark(node, DISK_READ_BENCHMARK);
  const write = benchmark(node, DISK_WRITE_BENCHMARK);
  let disk = "not measured";
  if (read || write) {
    disk = `${rate(read?.medianBytesPerSecond)} / ${rate(write?.medianBytesPerSecond)}`;
    const measuredAt = read ? read.measuredAt : write.measuredAt;
    if (measuredAt !== undefined && measuredAt !== null) disk += ` · ${ago(measuredAt, now)}`;
  }
  let tier = "contribute-capable (not sharing with other computers here, or no storage consent)";
  if (!admitted) tier = trustState;
  else if (isText(node.lanEndpointId) && isNumber(budget)) tier = "storage-capable · contribute-capable";
  return {
    node: machineName(node, context.ownNodeId, context.platform),
    state,
    free: isNumber(free) ? `${gigabytes(free)} GB` : "–",
    budget: budgetWords,
    bar,
    disk,
    tier,
  };
}

// The aggregate line over the listed nodes.
export function aggregateLine(nodes) {
  let consenting = 0;
  let offered = 0;
  let used = 0;
  let free = 0;
  let live = 0;
  let measured = 0;
  for (const node of nodes) {
    const budget = capability(node, "storageBudgetBytes");
    if (isNumber(budget)) {
      consenting += 1;
      offered += budget;
    }
    if (isNumber(capability(node, "storageUsedBytes"))) used += capability(node, "storageUsedBytes");
    if (isNumber(capability(node, "storageAvailableBytes"))) {
      free += capability(node, "storageAvailableBytes");
    }
    if (node.live === true) live += 1;
    if (Array.isArray(node.benchmarks) && node.benchmarks.length > 0) measured += 1;
  }
  return (
    `aggregate (computed by the app from the roster): ${plural(nodes.length, "node")} · ${live} live · ` +
    `${consenting} consenting · offered ${gigabytes(offered)} GB · used ${gigabytes(used)} GB · ` +
    `sensed free ${gigabytes(free)} GB · ${measured} with a fresh disk observation · advisory, ` +
    "no placement exists yet"
  );
}

// What the Pooled Storage table and its aggregate line show from a roster reading: the rows,
// or the single sentence in their place, and the line.
export function storageView(reading, context, now) {
  if (!reading.loaded) return { rows: [], empty: null, aggregate: AGGREGATE_NOT_LOADED };
  const nodes = listedNodes(reading.lastRoster);
  if (nodes.length > 0) {
    return {
      rows: nodes.map((node) => storageRow(node, context, now)),
      empty: null,
      aggregate: aggregateLine(nodes),
    };
  }
  if (reading.elsewhere) {
    return { rows: [], empty: reading.rosterError ?? "", aggregate: AGGREGATE_ELSEWHERE };
  }
  if (reading.rosterError !== null) {
    return {
      rows: [],
      empty: STORAGE_ROSTER_FAILED,
      aggregate: `aggregate: roster unavailable (${reading.rosterError})`,
    };
  }
  return { rows: [], empty: STORAGE_NO_MACHINES, aggregate: AGGREGATE_NO_NODES };
}

// The Pooled Storage "Refresh" button's closing words.
export function refreshedWords(elsewhere) {
  return elsewhere ? OWN_LINE_CURRENT : ROSTER_REFRESHED;
}

// The identifiers under Depth › Advanced: each listed node's name and id ("–" without one).
export function identifierRows(nodes, context) {
  return nodes.map((node) => ({
    name: machineName(node, context.ownNodeId, context.platform),
    id: isText(node.id) ? node.id : "–",
  }));
}

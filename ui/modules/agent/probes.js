// The words of My machine's probes: the disk and host bandwidth probes the daemon queues, the
// disk test of every machine in the pool, the advertisement, and the last figures the status
// answer carries. Pure: each function takes answers or settlements and gives text or plain
// data; nothing here reads the page, the clock or the native side.

import { ago, describeError, firstCharacters, gigabytes, rate } from "../common/wording.js";
import { isNumber, isObject, isText } from "../common/values.js";
import { viewsElsewhere } from "../hub/operator-views.js";

// The operator-views refusal and its test live with the other operator-view words.
export { OPERATOR_VIEWS_ELSEWHERE, viewsElsewhere } from "../hub/operator-views.js";

export const PROBE_QUEUED = "probe queued — runs on the daemon's tick, never on battery";
export const PROBE_QUEUED_PENDING =
  "probe queued (already pending) — runs on the daemon's tick, never on battery";
export const PROBE_NOT_QUEUED = "not queued";

export const ASKING_EVERY_DISK = "asking every machine to measure its disk…";
export const DISKS_ASKED_ELSEWHERE =
  "other machines: asked from the machine that started your pool";
export const NODE_REQUESTED =
  "requested — relayed on its next heartbeat; its own gate and power rules decide";

export const NOT_MEASURED = "not measured yet";
export const NO_CAPABILITIES = "the daemon has not declared this machine's capabilities yet";

export const DISK_READ_BENCHMARK = "zelph.disk-sequential-read/1";
export const DISK_WRITE_BENCHMARK = "zelph.disk-sequential-write/1";

// The words of a probe the daemon was asked to queue (disk or host bandwidth). The daemon
// runs a queued probe on its next tick; a refusal reaches the page as a value and reads "not
// queued", with the daemon's code when it gave one.
export function queuedWords(answer) {
  if (answer?.queued === true) {
    return answer.alreadyPending === true ? PROBE_QUEUED_PENDING : PROBE_QUEUED;
  }
  const refused = isObject(answer) && answer.status !== undefined && answer.status !== "ok";
  return refused && isText(answer.code) ? `${PROBE_NOT_QUEUED} (${answer.code})` : PROBE_NOT_QUEUED;
}

// A probe's settlement after the panel's prefix: the queued words, or the failure's words.
export function probeWords(prefix, settlement) {
  if (settlement.status === "rejected") return `${prefix}: ${describeError(settlement.reason)}`;
  return `${prefix}: ${queuedWords(settlement.value)}`;
}

// The roster read for a disk test of every machine, split into the machines to ask and the
// ones left out. Only other machines that are admitted and live are asked; admitted machines
// that are not live are counted and not asked (a request would wait for a heartbeat that is
// not coming); revoked and otherwise untrusted ones are left out. `problem` holds the words
// of a hub that answered with another status than 200, when no machine can be listed.
export function rosterSplit(answer, ownNodeId) {
  if (answer?.httpStatus !== 200) {
    const status = isNumber(answer?.httpStatus) ? answer.httpStatus : "?";
    const code = isText(answer?.body?.code) ? answer.body.code : "no roster";
    return { asked: [], skipped: 0, problem: `roster: hub answered ${status} (${code})` };
  }
  const nodes = Array.isArray(answer.body?.nodes) ? answer.body.nodes : [];
  const asked = [];
  let skipped = 0;
  for (const node of nodes) {
    if (!isObject(node) || !isText(node.id) || node.trustState !== "admitted") continue;
    if (isText(ownNodeId) && node.id === ownNodeId) continue;
    if (node.live === true) asked.push(node.id);
    else skipped += 1;
  }
  return { asked, skipped, problem: null };
}

// The words of a failed roster read inside a disk test of every machine.
export function rosterFailureWords(error) {
  return viewsElsewhere(error) ? DISKS_ASKED_ELSEWHERE : `roster: ${describeError(error)}`;
}

// The words of one machine's disk test request, named by the first 8 characters of its id.
export function nodeRequestWords(nodeId, settlement) {
  const id8 = firstCharacters(nodeId, 8);
  if (settlement.status === "rejected") return `${id8}: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (answer?.httpStatus === 202) return `${id8}: ${NODE_REQUESTED}`;
  const status = isNumber(answer?.httpStatus) ? answer.httpStatus : "?";
  const code = isText(answer?.body?.code) ? answer.body.code : "?";
  return `${id8}: the hub answered ${status} (${code})`;
}

// How many admitted machines were left out for not being live; nothing when none was.
export function skippedWords(count) {
  if (!(count > 0)) return null;
  const noun = count === 1 ? "node" : "nodes";
  return (
    `${count} admitted ${noun} not live — a request would wait for a heartbeat that is not ` +
    "coming; not sent"
  );
}

// The records of the daemon's last disk benchmark: a list of {benchmarkId,
// medianBytesPerSecond, measuredAt}, as the hub keeps them for every node, given directly or
// under `benchmarks`.
function benchmarkRecords(diskBenchmark) {
  const list = Array.isArray(diskBenchmark) ? diskBenchmark : diskBenchmark?.benchmarks;
  return Array.isArray(list) ? list.filter(isObject) : [];
}

// The last disk benchmark of the status answer: read and write medians and how long ago the
// read (else the write) was measured.
export function diskBenchmarkWords(status, now) {
  const records = benchmarkRecords(status?.diskBenchmark);
  const read = records.find((record) => record.benchmarkId === DISK_READ_BENCHMARK);
  const write = records.find((record) => record.benchmarkId === DISK_WRITE_BENCHMARK);
  if (!read && !write) return NOT_MEASURED;
  const figures =
    `read ${rate(read?.medianBytesPerSecond)} / write ${rate(write?.medianBytesPerSecond)}`;
  const measuredAt = read?.measuredAt ?? write?.measuredAt;
  return isText(measuredAt) ? `${figures} · measured ${ago(measuredAt, now)}` : figures;
}

// The last host bandwidth probe of the status answer: its median rate and when it ran.
export function hostBandwidthWords(status, now) {
  const probe = status?.hostBandwidth;
  if (!isObject(probe)) return NOT_MEASURED;
  const perSecond = probe.medianBytesPerSecond ?? probe.bytesPerSecond;
  if (!isNumber(perSecond)) return NOT_MEASURED;
  const figure = rate(perSecond);
  return isText(probe.measuredAt) ? `${figure} · measured ${ago(probe.measuredAt, now)}` : figure;
}

// What the daemon declares about this machine, the facts an advertisement hands the pool.
// Only the facts it reports are named.
export function capabilitiesWords(status) {
  const capabilities = status?.capabilities;
  if (!isObject(capabilities)) return NO_CAPABILITIES;
  const parts = [];
  const system = [capabilities.os, capabilities.architecture].filter(isText).join(" ");
  if (system !== "") parts.push(system);
  if (isNumber(capabilities.cpuLogicalCores)) parts.push(`${capabilities.cpuLogicalCores} cores`);
  if (isNumber(capabilities.memoryBytes)) {
    parts.push(`${gigabytes(capabilities.memoryBytes)} GB memory`);
  }
  if (isNumber(capabilities.storageAvailableBytes)) {
    parts.push(`${gigabytes(capabilities.storageAvailableBytes)} GB free`);
  }
  if (Array.isArray(capabilities.accelerators)) {
    const count = capabilities.accelerators.length;
    parts.push(`${count} accelerator${count === 1 ? "" : "s"}`);
  }
  return parts.length === 0 ? NO_CAPABILITIES : parts.join(" · ");
}

// The advertisement's outcome: success or failure only. A daemon that answers with a refusal
// did not advertise, so its answer is a failure too, not a success.
export function advertiseWords(settlement) {
  if (settlement.status === "rejected") return `advertise: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (isObject(answer) && answer.status !== undefined && answer.status !== "ok") {
    const code = isText(answer.code) ? answer.code : String(answer.status);
    return `advertise: the daemon refused (${code})`;
  }
  return "advertised — the pool has this machine's declared capabilities";
}

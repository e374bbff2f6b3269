// The words of the Work section: the recent job groups list, the connect-and-test job, a
// WebAssembly run, the watch over a submitted group and the fetched results. Pure: each
// function takes answers, files' names and sizes or a failure and gives text or plain data;
// the view (work-view.js) calls the native side and draws.

import { describeError } from "../common/wording.js";
import { poolViewWords, viewsElsewhere } from "./operator-views.js";
import { isNumber, isObject, isText } from "../common/values.js";

export const WORK_SUB_START =
  "job groups fan out across eligible nodes · every shard verified server-side";
export const NO_GROUPS_ELSEWHERE = "no job groups are listed on this device";
export const NO_GROUPS_YET =
  "no job groups yet — Run test job submits one through the granted path";
export const TEST_JOB_SUBMITTING =
  "submitting the connect-and-test job (one tiny artifact, one shard, the built-in sha256-manifest workload)…";
export const CHOOSE_MODULE = "choose a .wasm module first";
export const CHOOSE_INPUTS = "choose at least one input file — each becomes one shard";
export const SELECT_A_GROUP = "select a group in the table first";
export const NO_SHARDS = "no shards";
export const GROUP_COLUMNS = 5;
export const WASM_FILE_BYTES_MAX = 675_000;
// How long a submitted group is watched, and how often.
export const GROUP_WAIT_MILLISECONDS = 10 * 60_000;
export const GROUP_WAIT_PERIOD_MILLISECONDS = 2_000;

export function shortId(id) {
  return isText(id) ? id.slice(0, 8) : "?";
}

function plural(count, one, many) {
  return count === 1 ? one : many;
}

function statusOf(answer) {
  return isNumber(answer?.httpStatus) ? String(answer.httpStatus) : "?";
}

function codeOf(answer, missing) {
  return isText(answer?.body?.code) ? answer.body.code : missing;
}

export function groupsOf(answer) {
  const groups = answer?.body?.groups;
  return Array.isArray(groups) ? groups.filter(isObject) : [];
}

// What one list read changes. Gives { groups (null: keep the last list), selected, sub,
// elsewhere } from the read's settlement and the selection before it.
export function listReadOutcome(settlement, selectedGroupId, hubName) {
  if (settlement.status === "rejected") {
    const elsewhere = viewsElsewhere(settlement.reason);
    return {
      groups: elsewhere ? [] : null,
      selected: selectedGroupId,
      sub: poolViewWords(settlement.reason, `job groups: ${describeError(settlement.reason)}`, hubName),
      elsewhere,
    };
  }
  const answer = settlement.value;
  if (answer?.httpStatus !== 200) {
    return {
      groups: null,
      selected: selectedGroupId,
      sub: `job groups: hub answered ${statusOf(answer)} (${codeOf(answer, "no list")})`,
      elsewhere: false,
    };
  }
  const groups = groupsOf(answer);
  let selected = selectedGroupId;
  if (selected !== null && !groups.some((group) => group.groupId === selected)) selected = null;
  if (selected === null && groups.length > 0 && isText(groups[0].groupId)) {
    selected = groups[0].groupId;
  }
  const n = groups.length;
  return {
    groups,
    selected,
    sub: `${n} recent ${plural(n, "group", "groups")} · accepted = verified server-side by the workload's verifier`,
    elsewhere: false,
  };
}

function phaseTone(phase) {
  if (phase === "completed") return "ok";
  if (phase === "failed") return "bad";
  return "warn";
}

// One list row's cells and controls.
export function groupRow(group, selectedGroupId) {
  const id = isText(group.groupId) ? group.groupId : null;
  const workload =
    (isText(group.workloadName) ? group.workloadName : "?") +
    (isText(group.workloadVersion) ? ` ${group.workloadVersion}` : "");
  const accepted = isNumber(group.acceptedShards) ? group.acceptedShards : 0;
  const count = isNumber(group.shardCount) ? group.shardCount : "?";
  const phase = isText(group.phase) ? group.phase : "?";
  const label = `${isText(group.workloadName) ? group.workloadName : "workload"} · ${shortId(id ?? "")}`;
  return {
    id,
    selected: id !== null && id === selectedGroupId,
    cells: [id === null ? "" : id.slice(0, 8), workload, `${accepted} / ${count} verified`],
    phase: { words: phase, tone: phaseTone(group.phase) },
    open: id === null ? null : { label, name: `Open job group ${label}` },
  };
}

export function emptyGroupsWords(elsewhere) {
  return elsewhere ? NO_GROUPS_ELSEWHERE : NO_GROUPS_YET;
}

export function findGroup(groups, groupId) {
  return groups.find((group) => group.groupId === groupId) ?? null;
}

// A watched group has settled when it is listed with another phase than "running".
export function groupSettled(row) {
  return row !== null && isText(row.phase) && row.phase !== "running";
}

export function waitingWords(groupId, row) {
  const accepted = isNumber(row?.acceptedShards) ? row.acceptedShards : 0;
  const count = isNumber(row?.shardCount) ? row.shardCount : "?";
  const settled = isNumber(row?.terminalShards) ? row.terminalShards : 0;
  return `group ${shortId(groupId)} running · ${accepted} of ${count} verified · ${settled} settled`;
}

function progress(row) {
  const accepted = isNumber(row?.acceptedShards) ? row.acceptedShards : 0;
  const count = isNumber(row?.shardCount) ? row.shardCount : "?";
  return `${accepted} of ${count} verified`;
}

function phaseOr(row, missing) {
  return isText(row?.phase) ? row.phase : missing;
}

// The group id of a submission the hub took (202 with groupId), else null.
export function acceptedGroupId(answer) {
  return answer?.httpStatus === 202 && isText(answer?.body?.groupId) ? answer.body.groupId : null;
}

export function testJobRefusedWords(answer) {
  return `the hub refused the test job (${statusOf(answer)}): ${codeOf(answer, "unknown")}`;
}

export function testJobEndWords(groupId, row) {
  if (row?.phase === "completed") {
    return `test job ${shortId(groupId)} completed — ${progress(row)} by the hub's sha256-manifest verifier (this built-in workload returns no output file; its proof is the acceptance itself)`;
  }
  return `test job ${shortId(groupId)} ended ${phaseOr(row, "unsettled")} — ${progress(row)} (a node must be live and eligible to pick it up)`;
}

// The first file of the module and the inputs that this path cannot take, in words; null
// when every one fits. `files` are { name, size }.
export function wasmFilesProblem(moduleFile, inputFiles) {
  if (!moduleFile) return CHOOSE_MODULE;
  if (!inputFiles || inputFiles.length === 0) return CHOOSE_INPUTS;
  for (const file of [moduleFile, ...inputFiles]) {
    if (file.size === 0 || file.size > WASM_FILE_BYTES_MAX) {
      return `${file.name} is ${file.size} bytes — each file must be 1 through 675,000 bytes on this path`;
    }
  }
  return null;
}

export function uploadingWords(moduleName, count) {
  return `uploading ${moduleName} and ${count} input ${plural(count, "file", "files")}…`;
}

export function wasmRefusedWords(answer) {
  const shard = isNumber(answer?.body?.shardIndex) ? ` (shard ${answer.body.shardIndex})` : "";
  return `the hub refused the run (${statusOf(answer)}): ${codeOf(answer, "unknown")}${shard}`;
}

export function submittedWords(groupId, answer, count) {
  const workload = isText(answer?.workloadName) ? answer.workloadName : "wasm";
  return `group ${shortId(groupId)} submitted (${workload}) with ${count} ${plural(count, "shard", "shards")}`;
}

export function wasmEndWords(groupId, row) {
  return `group ${shortId(groupId)} ${phaseOr(row, "unsettled")} — ${progress(row)}; Fetch results writes the accepted outputs`;
}

export function readFailureWords(fileName) {
  return `could not read ${fileName}`;
}

// One paragraph per result, joined by an empty line.
export function resultsText(answer) {
  const results = Array.isArray(answer?.results) ? answer.results.filter(isObject) : [];
  if (results.length === 0) return NO_SHARDS;
  return results
    .map((result) => {
      const shard = isNumber(result.shardIndex) ? result.shardIndex : "?";
      if (result.fetched === true) {
        const digest = isText(result.digest) ? result.digest.slice(0, 23) : "";
        const preview = typeof result.preview === "string" ? result.preview : "";
        return `shard ${shard}: ${result.sizeBytes} bytes · ${digest}… → ${result.path}\n${preview}`;
      }
      const state = isText(result.state) ? result.state : "?";
      const tail =
        result.state === "accepted"
          ? "verified by the hub; this workload returns no output file"
          : "no accepted output";
      return `shard ${shard}: ${state} — ${tail}`;
    })
    .join("\n\n");
}

export function resultsOutcome(groupId, answer) {
  const phase = isText(answer?.phase) ? answer.phase : "?";
  const directory = isText(answer?.directory) ? answer.directory : "?";
  return `results for ${shortId(groupId)} (${phase}) written under ${directory}`;
}

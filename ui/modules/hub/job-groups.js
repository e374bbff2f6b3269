// The words of one open job group: its jobs' states, its phase and progress, the cancel
// confirmation and what the hub answered to an open or a cancel. Pure: each function takes a
// group record (the hub's body) or an answer and gives text or plain data.

import { isNumber, isObject, isText } from "../common/values.js";

export const JOB_GROUP_COMMAND = "hub_job_group";
export const JOB_GROUP_CANCEL_COMMAND = "hub_job_group_cancel";

export const JOB_GROUP_WORDS = Object.freeze({
  heading: "Job group",
  reading: "Reading this group from the hub…",
  badId: "That job group cannot be opened.",
  gone: "The hub no longer has this job group.",
  notAllowed: "This pool's hub did not let this app see its job groups.",
  noJobs: "The hub lists no jobs for this group yet.",
  open: "Open",
  cancelling: "Cancelling…",
  finished: "This group has finished, so there is nothing to cancel.",
  cancelRefused: "This pool's hub did not let this app cancel job groups.",
  kept: "Kept running. Nothing was cancelled.",
  resultKept: "result kept",
  noResult: "—",
});

const GROUP_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const JOB_STATES = Object.freeze({
  queued: { words: "waiting for a machine", tone: "warn" },
  assigned: { words: "handed to a machine", tone: "warn" },
  running: { words: "running", tone: "warn" },
  uploading: { words: "sending its result", tone: "warn" },
  verifying: { words: "being checked", tone: "warn" },
  accepted: { words: "verified", tone: "ok" },
  cancelled: { words: "cancelled", tone: "bad" },
  timed_out: { words: "timed out; it may run again", tone: "warn" },
  quarantined: { words: "set aside: its result did not check out", tone: "bad" },
  failed_exhausted: { words: "failed on every try", tone: "bad" },
});

const UNFINISHED = new Set(["queued", "assigned", "running", "uploading", "verifying"]);

// Only lower-case hyphenated ids in the 8-4-4-4-12 pattern are opened.
export function isGroupId(value) {
  return isText(value) && GROUP_ID_PATTERN.test(value);
}

export function jobStateWords(state) {
  if (isText(state) && Object.hasOwn(JOB_STATES, state)) return { ...JOB_STATES[state] };
  return { words: isText(state) && state !== "" ? state : "state not reported", tone: "warn" };
}

function jobsOf(view) {
  return Array.isArray(view?.shards) ? view.shards.filter(isObject) : [];
}

export function groupPhaseWords(view) {
  switch (view?.phase) {
    case "running":
      return "running";
    case "completed":
      return "finished — every job verified";
    case "failed":
      return jobsOf(view).some((job) => job.state === "cancelled")
        ? "cancelled"
        : "ended without every job verified";
    default:
      return "state not reported";
  }
}

export function groupCanCancel(view) {
  return view?.phase === "running";
}

function counted(count, one, many) {
  return `${count} ${count === 1 ? one : many}`;
}

export function groupSummaryWords(view) {
  const jobs = jobsOf(view);
  const verified = jobs.filter((job) => job.state === "accepted").length;
  return `${groupPhaseWords(view)} · ${verified} of ${counted(jobs.length, "job", "jobs")} verified`;
}

export function cancelConfirmWords(view) {
  const jobs = jobsOf(view);
  const unfinished = jobs.filter((job) => UNFINISHED.has(job.state)).length;
  const verified = jobs.filter((job) => job.state === "accepted").length;
  const stops =
    unfinished === 0
      ? "No job is running right now; cancelling ends the group, so none runs again."
      : unfinished === 1
        ? "1 job that has not finished stops now and will not run again."
        : `${unfinished} jobs that have not finished stop now and will not run again.`;
  const keeps =
    verified === 0
      ? "No job is verified yet, so no result is kept."
      : verified === 1
        ? "1 verified job keeps its result."
        : `${verified} verified jobs keep their results.`;
  return `Cancel this job group? ${stops} ${keeps} This cannot be undone.`;
}

function statusWords(answer) {
  return isNumber(answer?.httpStatus) ? String(answer.httpStatus) : "nothing";
}

export function cancelOutcomeWords(answer) {
  const status = answer?.httpStatus;
  if (status === 202 && answer?.body?.status === "cancelled") {
    const stopped = answer.body.cancelledShards;
    if (!isNumber(stopped) || stopped === 0) {
      return "Cancelled. No job was still running; verified results are kept.";
    }
    return `Cancelled. ${counted(stopped, "job", "jobs")} stopped and will not run again; verified results are kept.`;
  }
  if (status === 404) return JOB_GROUP_WORDS.gone;
  if (status === 403) return JOB_GROUP_WORDS.cancelRefused;
  return `The hub did not cancel this group (it answered ${statusWords(answer)}).`;
}

// None for a shown group; else the words the summary takes instead.
export function openRefusalWords(answer) {
  const status = answer?.httpStatus;
  if (status === 200 && answer?.body !== undefined && answer?.body !== null) return null;
  if (status === 404) return JOB_GROUP_WORDS.gone;
  if (status === 403) return JOB_GROUP_WORDS.notAllowed;
  return `The hub did not show this group (it answered ${statusWords(answer)}).`;
}

function numberOr(value, fallback) {
  return isNumber(value) ? value : fallback;
}

// The job rows of a record: sorted by shard, then replica (missing counts as 0), each with
// its label, state chip and result words.
export function jobRows(view) {
  const replicated = isNumber(view?.replicaCount) && view.replicaCount > 1;
  return jobsOf(view)
    .map((job, order) => ({ job, order }))
    .sort(
      (a, b) =>
        numberOr(a.job.shardIndex, 0) - numberOr(b.job.shardIndex, 0) ||
        numberOr(a.job.replicaIndex, 0) - numberOr(b.job.replicaIndex, 0) ||
        a.order - b.order,
    )
    .map(({ job }) => {
      const shard = numberOr(job.shardIndex, "?");
      const label = replicated
        ? `shard ${shard} · replica ${numberOr(job.replicaIndex, "?")}`
        : `shard ${shard}`;
      const kept = isText(job.outputDigest) && job.outputDigest !== "";
      return {
        label,
        state: jobStateWords(job.state),
        result: kept ? JOB_GROUP_WORDS.resultKept : JOB_GROUP_WORDS.noResult,
      };
    });
}

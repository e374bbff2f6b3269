// Declarations of job-groups.js.
export function isGroupId(value: any): boolean;
export function jobStateWords(state: any): any;
export function groupPhaseWords(view: any): "cancelled" | "running" | "state not reported" | "finished — every job verified" | "ended without every job verified";
export function groupCanCancel(view: any): boolean;
export function groupSummaryWords(view: any): string;
export function cancelConfirmWords(view: any): string;
export function cancelOutcomeWords(answer: any): string;
export function openRefusalWords(answer: any): string;
export function jobRows(view: any): any;
export const JOB_GROUP_COMMAND: "hub_job_group";
export const JOB_GROUP_CANCEL_COMMAND: "hub_job_group_cancel";
export const JOB_GROUP_WORDS: Readonly<{
    heading: "Job group";
    reading: "Reading this group from the hub…";
    badId: "That job group cannot be opened.";
    gone: "The hub no longer has this job group.";
    notAllowed: "This pool's hub did not let this app see its job groups.";
    noJobs: "The hub lists no jobs for this group yet.";
    open: "Open";
    cancelling: "Cancelling…";
    finished: "This group has finished, so there is nothing to cancel.";
    cancelRefused: "This pool's hub did not let this app cancel job groups.";
    kept: "Kept running. Nothing was cancelled.";
    resultKept: "result kept";
    noResult: "—";
}>;

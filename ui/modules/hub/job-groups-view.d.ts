// Declarations of job-groups-view.js: the open job group's panel in the Work section.
export type Invoke = (command: string, payload?: object) => Promise<unknown>;
// The group the panel opens: its id and the label its heading shows.
export interface JobGroupTarget {
    groupId: string;
    label: string;
}
export interface JobGroupsOptions {
    // The name of the machine that started the pool, or null.
    hubName?: () => string | null;
    // Called after every cancel, whatever its answer.
    changed?: () => void;
    // The control the focus returns to when the panel closes.
    opener?: (groupId: string | null) => { focus(): void } | null | undefined;
    doc?: Document;
}
export interface JobGroupsPanel {
    wire: () => void;
    open: (given: JobGroupTarget) => Promise<void>;
    close: () => void;
    refresh: () => Promise<void>;
    shownGroup: () => string | null;
    busy: () => boolean;
}
export function createJobGroupsView({ doc, invoke, hubName, changed, opener }: JobGroupsOptions & {
    doc: Document;
    invoke: Invoke;
}): JobGroupsPanel;
export function wireJobGroups(invoke: Invoke, options?: JobGroupsOptions): JobGroupsPanel;
export const JOB_GROUP_IDS: Readonly<{
    panel: "job-group-panel";
    heading: "job-group-heading";
    summary: "job-group-summary";
    rows: "job-group-job-rows";
    cancel: "job-group-cancel-button";
    close: "job-group-close-button";
    confirm: "job-group-confirm";
    confirmWords: "job-group-confirm-words";
    keep: "job-group-keep-button";
    confirmCancel: "job-group-confirm-button";
    outcome: "job-group-outcome";
}>;

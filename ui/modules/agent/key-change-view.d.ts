// Declarations of key-change-view.js: the card "Machines your questions skip".
export type Invoke = (command: string, payload?: object) => Promise<unknown>;
export interface KeyChangeOptions {
    // A machine's name for display, from its node id.
    name?: (nodeId: string) => string;
    // Reads the daemon's status again.
    refresh?: () => unknown;
    doc?: Document;
}
export interface KeyChangeCard {
    // Takes each status answer's receipts.
    render: (receipts: unknown) => void;
    // The confirm button's act; gives the outcome line's words, or null when nothing was asked.
    forget: () => Promise<string | null>;
    // The node ids offered now, newest first.
    offered: () => string[];
}
export function createKeyChangeView({ invoke, doc, name, refresh, }: KeyChangeOptions & {
    invoke: Invoke;
}): KeyChangeCard;
export function wireKeyChange(invoke: Invoke, options?: KeyChangeOptions): KeyChangeCard;
export const KEY_CHANGE_IDS: Readonly<{
    card: "key-change-card";
    heading: "key-change-heading";
    rows: "key-change-rows";
    confirm: "key-change-confirm";
    machine: "key-change-machine";
    acknowledge: "key-change-acknowledge";
    cancel: "key-change-cancel-button";
    confirmButton: "key-change-confirm-button";
    outcome: "key-change-outcome";
}>;

// Declarations of main-action.js.
export function mainAction(inputs: any): "ready" | "none" | "finish" | "create" | "update" | "ask";
export function readingAnswers(reading: any): boolean;
export function updateInstallTarget(inputs: any): string;
export function foldedWords(text: any): string;
export function wireMainAction(root: any, els: any): {
    action: () => any;
    updateKind: () => string;
    decide: () => "ready" | "none" | "finish" | "create" | "update" | "ask";
};
export const MAIN_ACTIONS: readonly string[];
export const MAIN_ACTION_ATTRIBUTE: "data-main-action";
export const INSTALL_KINDS: readonly string[];

// Declarations of launcher.js.
export function isWatchIntent(text: any): boolean;
export function wireLauncher(deps: any, doc: any): {
    refresh: () => any;
    vistrelBusy: () => boolean;
};
export const LAUNCHER_IDS: Readonly<{
    chat: "launcher-chat";
    chatNote: "launcher-chat-note";
    vistrel: "launcher-vistrel";
    status: "surface-apps-status";
}>;
export const CHAT_TARGETS: readonly string[];
export const VISTREL_OPENED: "Vistrel opened for local viewing.";
export const VISTREL_DROP_HINT: "Drop a local picture or video into Vistrel.";
export const VISTREL_SPEAKER: "Vistrel";

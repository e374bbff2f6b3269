// Declarations of depth-navigation.js.
export function resolvedDepthSection(name: any): string;
export function depthSearchWords(query: any): string[];
export function filterDepthSections(query: any, labels: any): any[];
export function depthSearchStatus(query: any, matchCount: any, openRowHidden: any): string;
export function depthNavDisclosure(state: any, event: any): {
    open: boolean;
    preventDefault: boolean;
    focus: any;
} | {
    open: any;
    preventDefault: boolean;
    focus: any;
};
export function overflowCue({ visible, content, position }: {
    visible: any;
    content: any;
    position: any;
}): {
    overflows: boolean;
    fadeEnd: boolean;
};
export function headingScroll(heading: any, bands: any, windowHeight: any): number;
export function revealScroll(box: any, bands: any, windowHeight: any, block: any): number;
export function turnOffDepthDoor(nodeId: any, begin: any, disable: any, cancel: any, current: any): Promise<string>;
export function vistrelDisconnectDecision(busy: any, view: any): "off" | "busy" | "disconnect" | "unavailable";
export function turnOffDepthVistrel(busy: any, action: any, current: any, progress: any): Promise<"Vistrel connection changed or this action was cancelled. Check its current state." | "Vistrel is busy. Try again when this request finishes." | "Vistrel connection state is unavailable; disconnect could not be confirmed. Try again." | "Vistrel is already disconnected; native state was checked." | "Vistrel disconnected; the connection state above has refreshed." | "Vistrel remains connected or pending. Review its connection state and try again.">;
export const DEPTH_GROUPS: readonly Readonly<{
    name: any;
    sections: readonly any[];
}>[];
export const DEPTH_SECTIONS: readonly any[];
export const FIRST_DEPTH_SECTION: "consent";
export const DEPTH_SEARCH_NONE: string;
export const DEPTH_SEARCH_OPEN_HIDDEN: " The open section remains visible; clear search to find it in the list.";
export const HEADING_CLEARANCE: 12;
export const DEPTH_DOORS: readonly Readonly<{
    name: any;
    title: any;
    allows: any;
}>[];
export const DOOR_WHO_ASKED: string;
export const DOOR_WHAT_IT_ALLOWS: "What it allows: ";
export const DOOR_TURNING_OFF: "Turning off this machine's door\u2026";
export const DOOR_CANCELLED: string;
export const DOOR_UNAVAILABLE: "Door state is unavailable or changed again. Off could not be confirmed; refresh and try again.";
export const DOOR_OFF: string;
export const DOOR_CHANGED_AFTER: string;
export const DOOR_CANCELLING: "Cancelling. A dispatched change may have completed; check current policy.";
export const VISTREL_SUMMARY: Readonly<{
    title: "Vistrel connection";
    whoAsked: string;
    allows: string;
}>;
export const VISTREL_CANCELLED: "Vistrel connection changed or this action was cancelled. Check its current state.";
export const VISTREL_BUSY: "Vistrel is busy. Try again when this request finishes.";
export const VISTREL_UNAVAILABLE: "Vistrel connection state is unavailable; disconnect could not be confirmed. Try again.";
export const VISTREL_ALREADY_OFF: "Vistrel is already disconnected; native state was checked.";
export const VISTREL_CHECKING: "Checking Vistrel's connection\u2026";
export const VISTREL_DISCONNECTING: "Disconnecting Vistrel\u2026";
export const VISTREL_DISCONNECTED: "Vistrel disconnected; the connection state above has refreshed.";
export const VISTREL_STILL_CONNECTED: "Vistrel remains connected or pending. Review its connection state and try again.";

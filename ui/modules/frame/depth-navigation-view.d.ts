// Declarations of depth-navigation-view.js.
export function depthNavRows(doc: any): any[];
export function updateDepthSearch(doc: any): any[];
export function clearDepthSearch(doc: any): any[];
export function wireDepthSearch(doc: any): void;
export function doorIds(name: any): {
    panel: string;
    turnOff: string;
    cancel: string;
    outcome: string;
};
export function createDepthNavigationView({ doc, invoke, element, actionEpoch, lastStatus, refreshStatus, showDepthSection, vistrelBusy, vistrelConnectionAction, vistrelIdentity, win, }: {
    doc: any;
    invoke: any;
    element: any;
    actionEpoch: any;
    lastStatus: any;
    refreshStatus: any;
    showDepthSection: any;
    vistrelBusy: any;
    vistrelConnectionAction: any;
    vistrelIdentity: any;
    win?: typeof globalThis;
}): {
    wireDepthNav: () => void;
    wireOverflowCue: (box: any, axis: any) => void;
    revealShownRow: (name: any) => void;
    applyDisclosure: (answer: any, event: any) => void;
    afterSectionShown: (name: any) => void;
};
export const DEPTH_NAV_IDS: Readonly<{
    nav: "depth-nav";
    search: "depth-search";
    searchReset: "depth-search-reset";
    searchStatus: "depth-search-status";
    toggle: "depth-nav-toggle";
    current: "depth-nav-current";
    groups: "depth-nav-groups";
}>;
export const WIDE_QUERY: "(min-width: 881px)";
export const JOIN_PANEL_CLASS: "join-panel";
export const DOOR_SUMMARY_CLASS: "depth-door-summary";
export const VISTREL_SUMMARY_CONTROLS: Readonly<{
    turnOff: "vistrel-connection-turn-off";
    outcome: "vistrel-connection-turn-off-outcome";
}>;

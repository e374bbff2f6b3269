// Declarations of credits-usage-view.js.
export function createCreditsUsageView({ doc, invoke, element, setText, clock, win }: {
    doc: any;
    invoke: any;
    element: any;
    setText: any;
    clock: any;
    win?: typeof globalThis;
}): {
    wire: () => void;
    reevaluate: () => void;
    takeHealth: (settlement: any) => void;
    leftHome: () => void;
    reloadCurrent: () => void;
    showCard: (visible: any) => void;
    destroy: () => void;
    usage: import("./credits-usage.js").UsageController;
    apps: import("./credits-usage.js").UsageController;
};
export const CREDITS_USAGE_IDS: Readonly<{
    card: "credits-daily";
    day: "credits-daily-day";
    refresh: "credits-daily-refresh";
    app: "credits-daily-app";
    depth: "depth";
}>;

// Declarations of agents-ceiling-view.js.
export function createAgentsCeilingView(deps: any): {
    wire: () => void;
    open: (view: any, opener?: any) => Promise<void>;
    close: ({ focus }?: {
        focus?: boolean;
    }) => void;
    isOpen: () => boolean;
    instanceId: () => any;
};
export const CEILING_IDS: Readonly<{
    panel: "crews-ceiling-panel";
    heading: "crews-ceiling-heading";
    card: "crews-ceiling-card";
    press: "crews-ceiling-press";
    done: "crews-ceiling-done";
    outcome: "crews-ceiling-outcome";
    rooms: "crews-ceiling-rooms";
    pool: "crews-ceiling-pool";
    tools: "crews-ceiling-tools";
    storage: "crews-ceiling-storage";
    spend: "crews-ceiling-spend";
}>;

// Declarations of agents-view.js.
export function createAgentsView(deps: any): {
    wire: () => void;
    refresh: () => Promise<void>;
    ceiling: {
        wire: () => void;
        open: (view: any, opener?: any) => Promise<void>;
        close: ({ focus }?: {
            focus?: boolean;
        }) => void;
        isOpen: () => boolean;
        instanceId: () => any;
    };
    sectionShown(name: any): Promise<void>;
    layerSwitched(inDepth: any): Promise<void>;
};
export function wireAgents(invoke: any, options: any): {
    wire: () => void;
    refresh: () => Promise<void>;
    ceiling: {
        wire: () => void;
        open: (view: any, opener?: any) => Promise<void>;
        close: ({ focus }?: {
            focus?: boolean;
        }) => void;
        isOpen: () => boolean;
        instanceId: () => any;
    };
    sectionShown(name: any): Promise<void>;
    layerSwitched(inDepth: any): Promise<void>;
};
export const AGENTS_IDS: Readonly<{
    controls: "crews-controls";
    caption: "crews-caption";
    connectors: "crews-connectors";
    connectionsNote: "crews-connections-note";
    connections: "crews-connections";
    creditEstimate: "crews-credit-estimate";
    creditNote: "crews-credit-note";
    credit: "crews-credit";
    agentsNote: "crews-agents-note";
    agents: "crews-agents";
}>;
export const CONNECT_IDS: Readonly<{
    panel: "crews-connect-panel";
    label: "crews-connect-label";
    org: "crews-connect-org";
    newOrg: "crews-connect-new-org";
    orgName: "crews-connect-org-name";
    credit: "crews-connect-credit";
    day: "crews-connect-day";
    workspace: "crews-connect-workspace";
    key: "crews-connect-key";
    adminKey: "crews-connect-admin-key";
    checkLimit: "crews-connect-check-limit";
    checkReload: "crews-connect-check-reload";
    checkPurchased: "crews-connect-check-purchased";
    connect: "crews-connect";
    cancel: "crews-connect-cancel";
    outcome: "crews-connect-outcome";
}>;
export const AGENT_PANEL_IDS: Readonly<{
    panel: "crews-agent-panel";
    connection: "crews-agent-connection";
    model: "crews-agent-model";
    name: "crews-agent-name";
    badge: "crews-agent-badge";
    role: "crews-agent-role";
    add: "crews-agent-add";
    cancel: "crews-agent-cancel";
    outcome: "crews-agent-outcome";
}>;

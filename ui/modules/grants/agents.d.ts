// Declarations of agents.js.
export function looksLikeKey(text: any): boolean;
export function hiddenCodePoint(cp: any): boolean;
export function readWords(text: any, limit: any): {
    key: boolean;
    valid: boolean;
    text?: undefined;
} | {
    valid: boolean;
    key?: undefined;
    text?: undefined;
} | {
    valid: boolean;
    text: string;
    key?: undefined;
};
export function keyTextValid(text: any): boolean;
export function isRefusal(answer: any): boolean;
export function refusalWords(answer: any, fallback?: string): any;
export function viewOf(answer: any, name: any): any;
export function readDollars(text: any, least?: number): number;
export function testAnswerWords(answer: any): string;
export function hostOf(view: any): any;
export function placeWords(view: any, thisNode: any): "one of your computers" | "this computer" | "another of your computers";
export function instanceRow(instance: any, connections: any, thisNode: any): {
    title: string;
    line: string;
    state: any;
};
export function cardDigestForm(text: any): boolean;
export function ceilingCardOf(answer: any, instanceId: any): {
    text: any;
    sha256: any;
    pressOffered: boolean;
};
export function ceilingOutcome(families: any, press: any): string;
export function listReading(answer: any, name: any): {
    list: any[];
    unread: boolean;
    note: string;
} | {
    list: any[];
    unread: boolean;
    note: any;
};
export function dayWords(day: any): string;
export function centsWords(cents: any): string;
export function connectionRow(view: any, thisNode: any): {
    title: any;
    line: string;
    chip: any;
    test: boolean;
    addAgent: boolean;
    revoke: boolean;
};
export function creditWindows(connections: any, thisNode: any): any[];
export function creditRow(window: any): {
    label: any;
    chip: string;
    readout: string;
};
export function usableConnections(connections: any, thisNode: any): any;
export function organizationChoices(connections: any): {
    value: any;
    label: any;
}[];
export function readConnectForm(fields: any): {
    problem: "Tick all three Console checks first.";
    focus?: undefined;
    clear?: undefined;
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: string;
    focus: any;
    clear: any[];
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: "Use 1 to 80 characters, with no hidden characters.";
    focus: any;
    clear?: undefined;
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: "Type the organization's monthly credit in dollars, for example 200.";
    focus: string;
    clear?: undefined;
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: "Type the day of the month its credit resets, from 1 to 31.";
    focus: string;
    clear?: undefined;
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: "Paste the API key first.";
    focus: string;
    clear?: undefined;
    clearKeys?: undefined;
    request?: undefined;
} | {
    problem: "That is not an API key: a key is one line with no spaces. It was cleared; paste it again.";
    focus: string;
    clearKeys: boolean;
    clear?: undefined;
    request?: undefined;
} | {
    problem: "That is not an Admin key, or it is the API key again. Both key fields were cleared; paste them again.";
    focus: string;
    clearKeys: boolean;
    clear?: undefined;
    request?: undefined;
} | {
    clearKeys: boolean;
    request: {
        kind: string;
        provider: string;
        label: any;
        workspaceLabel: any;
        window: {
            windowId: any;
            label?: undefined;
            grantMicros?: undefined;
            cycleAnchorDay?: undefined;
        } | {
            label: any;
            grantMicros: number;
            cycleAnchorDay: number;
            windowId?: undefined;
        };
        repositories: any[];
        key: string;
        adminKey: string;
    };
    problem?: undefined;
    focus?: undefined;
    clear?: undefined;
};
export function familyStates(families: any): {
    [k: string]: string;
};
export function ceilingViewOf(answer: any): any;
export const AGENTS_CONTROLS_HIDDEN: true;
export const AGENTS_HIDDEN_CAPTION: "Adding agents is not available in this build.";
export const CREWS_COMMANDS: readonly string[];
export const NO_ANSWER: "Wendlefax did not answer. Nothing changed; try again.";
export const UNREAD: "Wendlefax did not answer; try again.";
export const REFUSED_DEFAULT: "Wendlefax refused that. Nothing changed.";
export const KEY_CLEARED: "That looked like a key, so it was cleared. Paste a key only in its own field, never in a name.";
export const KEY_MAX: 512;
export const LABEL_MAX: 80;
export const AGENT_NAME_MAX: 48;
export const AGENT_BADGE_MAX: 4;
export const GRANT_MAX_MICROS: 100000000000;
export const KEY_SHAPES: readonly RegExp[];
export const KEY_SHAPES_IN_TEXT: readonly RegExp[];
export const REFUSAL_WORDS: Readonly<{
    crews_code_host_unavailable: "A code host cannot be connected in this build.";
    provider_key_custody_unavailable: "This computer cannot keep a provider key in this build.";
    agent_ceiling_card_stale: "What it may do changed before your answer arrived. Read it again, then choose.";
    agent_ceiling_press_not_offered: "Another person is involved, so each item is allowed on its own.";
    agent_ceiling_per_family_required: "Another person is involved, so each item is allowed on its own.";
}>;
export const STOP_REASONS: Readonly<{
    ceiling: "the task's ceiling is reached";
    headroom: "this organization's credit for the cycle is used up";
    "out-of-credit": "this organization is out of credit";
    revoked: "this connection is revoked";
    "connection-unknown": "the hub does not know this connection";
    "instance-revoked": "the agent was removed";
    "family-off": "Spend is off for this agent";
    stopped: "the agent was stopped";
    cancelled: "the work was cancelled";
    "payer-mismatch": "the work is paid from another connection";
    "price-unknown": "the hub holds no price for this model";
    "window-unknown": "the hub does not know this organization's credit";
}>;
export const CONNECTION_STATUS: Readonly<{
    connected: "Connected";
    "not-connected": "Not connected";
    expired: "Expired: connect the key again";
    revoked: "Revoked";
}>;
export function connectionStatusWords(status: any): any;
export const CONNECTOR_TYPES: readonly {
    id: string;
    name: string;
    state: string;
    line: string;
}[];
export const PROVIDER_KEY_ADAPTER: Readonly<{
    adapterId: "anthropic-messages";
    adapterVersion: "2023-06-01";
}>;
export const PROVIDER_MODELS: readonly {
    id: string;
    name: string;
}[];
export const AGENT_ROLES: readonly {
    id: string;
    name: string;
}[];
export const INSTANCE_STATE: Readonly<{
    unconfigured: {
        words: string;
        tone: string;
    };
    qualifying: {
        words: string;
        tone: string;
    };
    available: {
        words: string;
        tone: string;
    };
    busy: {
        words: string;
        tone: string;
    };
    sleeping: {
        words: string;
        tone: string;
    };
    offline: {
        words: string;
        tone: string;
    };
    revoked: {
        words: string;
        tone: string;
    };
}>;
export function instanceState(state: any): any;
export function heldHere(view: any, thisNode: any): boolean;
export const CEILING_FAMILIES: readonly string[];
export const FAMILY_NAMES: Readonly<{
    rooms: "Rooms";
    pool: "Pool";
    tools: "Tools";
    storage: "Storage";
    spend: "Spend";
}>;
export const NO_CONNECTIONS: "No connections yet.";
export const CONNECTIONS_UNREAD: "Your connections could not be read just now.";
export const NO_AGENTS: "No agents yet. A new agent starts with nothing allowed.";
export const AGENTS_UNREAD: "Your agents could not be read just now.";
export const NO_CREDIT: "No organization's credit to show yet.";
export const ESTIMATE_NOTE: "\u2248 is Wendlefax's own count of each call, until the provider's own report confirms it.";
export const FIGURES_UNKNOWN: "This organization's figures are not known yet.";
export const BALANCE_PROBLEM: "Type the balance your Console shows, in dollars, for example 142.50.";
export const CEILING_READING: "Reading what it may do\u2026";
export const CEILING_MISMATCH: "What is drawn here is not the card Wendlefax rendered, so nothing was allowed. It was read again: read it, then choose.";
export const REMOVED: "Removed. It no longer acts for you.";
export const ADDED: "Added. Nothing is allowed yet: read what it may do, then choose.";
export const CONNECTED: "Connected. This computer keeps the key in its own key store, and only Wendlefax's key broker uses it.";
export const REVOKED: "Revoked. The key was deleted from this computer.";
export const ANCHORED: "Set to the balance your Console shows.";
export const TESTING: "Sending one short test call with this key\u2026";
export const READING: "Reading\u2026";
export const CONNECT_PROBLEMS: Readonly<{
    checks: "Tick all three Console checks first.";
    words: "Use 1 to 80 characters, with no hidden characters.";
    credit: "Type the organization's monthly credit in dollars, for example 200.";
    day: "Type the day of the month its credit resets, from 1 to 31.";
    noKey: "Paste the API key first.";
    badKey: "That is not an API key: a key is one line with no spaces. It was cleared; paste it again.";
    badAdmin: "That is not an Admin key, or it is the API key again. Both key fields were cleared; paste them again.";
}>;

// Declarations of vistrel-policy.js.
export function parseCredits(text: any): number;
export function formatCredits(micro: any): string;
export function errorCode(reason: any): any;
export function capabilityErrorCode(reason: any): any;
export function capabilityFailureMessage(code: any): string;
export function expectedCapabilityCode(name: any, configured: any): string;
export function decodeVistrelCapabilities(value: any): {
    schemaVersion: any;
    policyState: any;
    decisions: {};
};
export function copyChoices(choices: any): {
    mediaDestinationGrants: any;
    microphoneAllowed: boolean;
    roomAudience: {
        kind: string;
        pools: any;
    } | {
        kind: any;
        pools?: undefined;
    };
    dailyGenerationMicroCredits: any;
    generatorAllowlist: any;
};
export function savedRows(view: any): any[][];
export function mediaRowText(grant: any): string;
export function poolRowText(pool: any): string;
export function generatorRowText(grant: any): string;
export function capabilityRows(snapshot: any): ("Media leaving this machine" | "Requires a reviewed handoff above; saved choices alone do not share media.")[][];
export function commitFollowUp(code: any): "The save may already have happened; Reload and review again before saving. Do not retry blindly." | "Reload and review the choices again." | "The save outcome may be uncertain; Reload before attempting anything else.";
export function controlStates(state: any): {
    editorHidden: boolean;
    editingDisabled: any;
    friendPoolsDisabled: any;
    previewDisabled: any;
    saveDisabled: any;
    reloadDisabled: any;
    acknowledgeDisabled: any;
};
export const MAX_MICRO_CREDITS: 9007199254740991;
export const POLICY_IDS: Readonly<{
    block: "vistrel-viewing-permissions";
    savedRows: "vistrel-policy-saved-rows";
    editor: "vistrel-policy-editor";
    microphone: "vistrel-policy-microphone";
    ceiling: "vistrel-policy-ceiling";
    ceilingError: "vistrel-policy-ceiling-error";
    audience: "vistrel-policy-audience";
    mediaRows: "vistrel-policy-media-rows";
    poolRows: "vistrel-policy-pool-rows";
    generatorRows: "vistrel-policy-generator-rows";
    preview: "vistrel-policy-preview";
    outcome: "vistrel-policy-outcome";
    reload: "vistrel-policy-reload";
    card: "vistrel-policy-card";
    cardText: "vistrel-policy-card-text";
    acknowledge: "vistrel-policy-acknowledge";
    save: "vistrel-policy-save";
    capabilitiesStatus: "vistrel-policy-capabilities-status";
    capabilities: "vistrel-policy-capabilities";
}>;
export const WORDS: Readonly<{
    reading: "Reading the saved Vistrel policy…";
    missing: "No saved Vistrel policy exists yet. Review choices before saving.";
    loaded: "Saved Vistrel choices loaded. Media requires a separate reviewed handoff; other operations remain unavailable.";
    untrusted: (code: any) => string;
    reviewCeiling: "Review the daily ceiling value before previewing.";
    selectPool: "Select an existing friend pool or choose Nobody / Owner devices before previewing.";
    preparing: "Preparing the reviewed Vistrel permission card…";
    reviewCard: "Review the entire card, acknowledge it separately, then save.";
    previewRefused: (code: any) => string;
    saving: "Saving the reviewed Vistrel choices…";
    saved: "Saved choices stored. They do not authorize a media operation; use the reviewed handoff above.";
    saveRefused: (code: any, words: any) => string;
    ceilingError: "Enter 0 to 9007199254.740991 credits, with at most 6 decimal places.";
    checking: "Checking current daemon consent…";
    noObservation: "No authenticated Vistrel capability observation.";
    untilConnected: "Current consent unavailable until Vistrel is connected.";
    untilReadable: "Current consent unavailable until the Vistrel policy can be read.";
    untilReloaded: "Current consent unavailable until the policy is reloaded.";
    hidden: "Current consent cleared while Vistrel is hidden.";
    invalidObservation: "Current consent unavailable · invalid native response.";
    observedMissing: "Daemon observation: no saved Vistrel policy; all four consents are off.";
    observedConfigured: "Daemon observation: saved consent is shown separately from runtime availability.";
    noneSavedMissing: "No choices have been saved. The draft below starts with every permission off.";
    noneTrusted: "No trustworthy saved choices are loaded.";
    noAuthenticated: "No authenticated observation";
    mediaLeaving: "Media leaving this machine";
    mediaLeavingValue: "Requires a reviewed handoff above; saved choices alone do not share media.";
    noDestinations: "No destinations selected.";
    noFriends: "No friends selected.";
    noGenerators: "No generators selected.";
}>;
export const CAPABILITY_NAMES: readonly string[];
export const CAPABILITY_LABELS: Readonly<{
    microphone: "Microphone";
    rooms: "Who may join rooms";
    budget: "Generation budget";
    generators: "Allowed generators";
}>;
export const ROUTE_WORDS: Readonly<{
    directSealed: "Requires a sealed direct path";
    relaySealed: "Requires a relay carrying sealed media";
    gatewayPlaintextSegments: "Allows a gateway path where the gateway sees media segments";
}>;
export const AUDIENCE_CHOICES: readonly {
    kind: string;
    text: string;
}[];

// Declarations of vistrel-policy-recovery.js.
export function failureMessage(code: any): any;
export function allOffPolicy(value: any): boolean;
export function decodePreview(value: any): {
    schemaVersion: string;
    status: string;
    observation: {
        damage: any;
        fileSha256: any;
    };
    recoveryReviewId: string;
    replacement: {
        mediaDestinationGrants: any[];
        microphoneAllowed: boolean;
        roomAudience: {
            kind: string;
        };
        dailyGenerationMicroCredits: number;
        generatorAllowlist: any[];
    };
    card: {
        schemaVersion: string;
        rendered: any;
        sha256: string;
    };
};
export function decodePolicyView(value: any): {
    state: string;
    version: {
        revision: any;
        fileSha256: string;
    };
    configured: {
        mediaDestinationGrants: any[];
        microphoneAllowed: boolean;
        roomAudience: {
            kind: string;
        };
        dailyGenerationMicroCredits: number;
        generatorAllowlist: any[];
    };
    effective: {};
};
export function errorCode(error: any): any;
export const VISTREL_POLICY_RECOVERY_PREVIEW_COMMAND: "vistrel_policy_recovery_preview";
export const VISTREL_POLICY_RECOVERY_COMMIT_COMMAND: "vistrel_policy_recovery_commit";
export const PANEL_ID: "vistrel-policy-recovery-panel";
export const MAX_RENDERED_BYTES: 131072;
export const MAX_RECORD_DIGEST_LENGTH: 71;
export const EFFECTIVE_CODES: Readonly<{
    media: "vistrel_media_disabled";
    microphone: "vistrel_microphone_disabled";
    rooms: "vistrel_rooms_disabled";
    budget: "vistrel_budget_disabled";
    generators: "vistrel_generators_disabled";
    live: "vistrel_live_disabled";
}>;
export const RECOVERY_WORDS: Readonly<{
    heading: "Recover Vistrel policy";
    description: "The saved policy could not be read. Review a fixed all-off recovery before replacing it.";
    review: "Review all-off recovery";
    acknowledge: "I have read the all-off recovery review.";
    recover: "Recover with all choices off";
    reading: "Reading the all-off recovery review…";
    reviewShown: "Review the fixed all-off choices before recovering.";
    recovering: "Recovering with all choices off…";
    cleared: "The recovery review was cleared. Reload the policy before trying again.";
}>;

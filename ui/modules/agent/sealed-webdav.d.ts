// Declarations of sealed-webdav.js.
export function grantLine(grant: any): string;
export function sealedWebDavView(view: any): {
    status: string;
    address: string;
    onDisabled: boolean;
    offDisabled: boolean;
    credentialDisabled: boolean;
    secretAllowed: boolean;
    grants: any;
};
export function enableOutcomeWords(enabled: any, settlement: any): string;
export function credentialOutcome(settlement: any): {
    words: string;
    token: string;
};
export function revokeOutcomeWords(settlement: any): string;

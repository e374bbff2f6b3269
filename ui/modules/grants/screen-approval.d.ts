// Declarations of screen-approval.js.
export function readLimit(text: any, max: any): number;
export function readAllowance(limits: any): {};
export function allowanceValid(allowance: any): boolean;
export function approveInput({ requestId, code, ...limits }: {
    [x: string]: any;
    requestId: any;
    code: any;
}): {
    ceremonyId: string;
    code: string;
    allowance: {};
};
export function renewalInput(selectedId: any, { requestId, code, ...limits }: {
    [x: string]: any;
    requestId: any;
    code: any;
}): {
    predecessorId: any;
    ceremonyId: string;
    code: string;
    allowance: {};
};
export function acceptScreens(answer: any): any;
export function acceptPrepared(answer: any, input: any, now: any): {
    handle: any;
    card: any;
};
export function acceptRenewal(answer: any, input: any, screen: any, now: any): {
    handle: any;
    card: any;
};
export function acceptRemoval(answer: any, screen: any, now: any): {
    handle: any;
    card: any;
};
export function allowanceLine(a: any, renewal?: boolean): string;
export function screenStatus(screen: any, now: any): string;
export function acceptShown(answer: any, now: any): {
    offerId: any;
    expiresAt: number;
    qr: {
        width: any;
        modules: any;
    };
};
export function acceptOfferState(answer: any, offerId: any): {
    offerId: any;
    state: any;
    expiresAt: any;
    scannedAt: any;
    requestExpiresAt: any;
    joinedAt: any;
    deviceLabel: any;
    requestId: any;
};
export function clockTime(text: any): string;
export function countdownWords(msLeft: any): string;
export function screenJoinQrPath(qr: any, quiet: any): string;
export function createAvailabilityGate(ask: any, onReady: any): {
    check(): Promise<boolean>;
    notReady(): void;
    stop(): void;
    readonly stopped: boolean;
    readonly ready: boolean;
};
export const UNAVAILABLE: "Screen approval is unavailable on this device right now.";
export const OUTCOME_UNKNOWN: "The outcome is unknown. Refresh the screen's status; do not try again yet.";
export const INVALID_CARD: "The native approval card was invalid. Prepare a new request.";
export const RENEWAL_CHANGED: "The native renewal card changed. Refresh the screen list and request before deciding.";
export const REMOVAL_CHANGED: "The native removal card changed. Refresh the list before deciding.";
export const REMOVAL_REFUSED: "Removal was refused. Refresh the list and explicitly select the current replacement before trying again.";
export const STOPPED: "This machine is stopped. Screen approval is unavailable.";
export const CANCELLED: "Screen request cancelled. No change was confirmed by this card.";
export const EXPIRED: "This approval expired. Prepare it again before deciding.";
export const JOIN_UNAVAILABLE: "Showing a code is unavailable on this device right now.";
export const JOIN_STOPPED: "This machine is stopped. Showing a code is unavailable.";
export const POOL_NAME: "This device's home pool";
export const APPROVE_FORM_FAILED: "Enter a request ID, six digits and bounded whole-number limits.";
export const RENEWAL_FORM_FAILED: "Select a screen and enter a fresh request ID, six digits and new whole-number limits.";
export const APPROVAL_WORDS: Readonly<{
    refused: "This approval was refused. Refresh the request before trying again.";
    unavailable: "Screen approval is unavailable on this device right now.";
    expired: "This approval expired. Prepare it again before deciding.";
    stopped: "This machine is stopped. Screen approval is unavailable.";
    outcome_unknown: "The outcome is unknown. Refresh the screen's status; do not try again yet.";
}>;
export const JOIN_WORDS: Readonly<{
    refused: "This device could not show a code just now. Try again in a minute.";
    unavailable: "Showing a code is unavailable on this device right now.";
    expired: "That code had already expired. Show a new code.";
    stopped: "This machine is stopped. Showing a code is unavailable.";
    outcome_unknown: "The code may not have been made. Show a new code: making one retires any earlier code.";
}>;
export function approvalWords(code: any, fallback?: string): any;
export function joinWords(code: any): any;
export function knownCode(code: any): boolean;
export const MODES: Readonly<{
    approve: Readonly<{
        title: "Approve this screen?";
        explanation: "This screen can ask this pool and spend only the allowance below. Its prompts and answers are hub-readable. It cannot join as a device, share files, change settings, or approve another screen.";
        hint: "Compare the six digits on the nearby screen before deciding. Preparing this card did not approve it.";
        button: "Approve screen";
        preparing: "Preparing a one-use screen approval card…";
        sending: "Sending this one-use approval…";
        done: "Screen approved. Its claim and later requests remain subject to the allowance and expiry.";
    }>;
    renew: Readonly<{
        title: "Renew this screen?";
        explanation: "The screen gets a new credential only after it claims this approved request. That credential replaces the old one, receives the new limits and expiry shown here, and cannot read old jobs or outputs or inherit old usage. Jobs already accepted are not cancelled.";
        hint: "Compare the request ID and six digits on the nearby screen. Preparing this card did not renew it; approve only after checking the new limits.";
        button: "Approve renewal";
        preparing: "Preparing a one-use renewal card…";
        sending: "Sending this one-use renewal approval…";
        done: "Renewal approved. The screen must claim the new credential; the old one is replaced only at claim.";
    }>;
    revoke: Readonly<{
        title: "Remove this screen?";
        explanation: "Remove this named screen from this home pool. Its next request will be refused. Check the name and expiry before removing it.";
        hint: "Preparing this card did not remove the screen. Removal happens only when you press Remove screen.";
        button: "Remove screen";
        preparing: "Preparing a one-use removal card…";
        sending: "Removing this named screen…";
        done: "Screen removed. Its next request will be refused.";
    }>;
}>;
export function requestIdValid(text: any): boolean;
export function nativeIdValid(text: any): boolean;
export function digitsValid(text: any): boolean;
export const LIMITS: Readonly<{
    rateLimitPerMinute: 600;
    dailyJobBudget: 10000;
    dailyCompletionTokenBudget: 1000000000;
    lifetimeSeconds: 2592000;
}>;
export function screenRemoved(screen: any): boolean;
export function screenExpired(screen: any, now: any): boolean;
export const OFFER_STATES: readonly string[];
export function isolated(label: any): string;
export { createScreenApprovalController } from "./screen-approval-controller.js";
export { createScreenJoinOfferController } from "./screen-join-offer.js";

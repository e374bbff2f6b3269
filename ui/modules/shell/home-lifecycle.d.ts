// Declarations of home-lifecycle.js.
export function confirmationAccepted(typed: any): boolean;
export function targetLine(scope: any): string;
export function prepareOutcome(answer: any): {
    ready: boolean;
    words: any;
    plan?: undefined;
    target?: undefined;
    impact?: undefined;
} | {
    ready: boolean;
    plan: any;
    target: string;
    impact: any;
    words: "Review the device, pool and effects before confirming." | "The hub already confirmed this device left. Confirm to retry only the remaining local steps.";
};
export function prepareRejectedWords(error: any): string;
export function runOutcome(answer: any): {
    words: string;
    changed: boolean;
};
export const HOME_LIFECYCLE_WORDS: Readonly<{
    reading: "Reading this device's leave status…";
    notAvailable: "This action is not available. Nothing was changed.";
    review: "Review the device, pool and effects before confirming.";
    revocationConfirmed: "The hub already confirmed this device left. Confirm to retry only the remaining local steps.";
    prepareRejectedLead: "No new action was started. ";
    prepareRejectedUnknown: "This device's leave status could not be read; prepare again when it is available.";
    leaving: "Leaving the reviewed Home device…";
    homeLeft: "This Home device has left. Its Home worker is disabled; files, receipts, the app and any local hub are retained. Other devices can keep using the hub.";
    configKept: " The app's old pool setting remains and needs repair.";
    revokedLocalPending: "The hub confirmed this device left, but local steps are unfinished. Data may remain. Prepare again to retry the saved original device; it will not revoke a different device. ";
    notConfirmed: "Leave is not confirmed complete. Local data was kept; a remote outcome may need checking. Prepare again to read the saved status. ";
    runRejected: "Leave did not report completion. Do not assume the device is still joined or its local data is gone. Prepare again to inspect the saved status.";
}>;
export const LEAVE_CONFIRMATION: "LEAVE";

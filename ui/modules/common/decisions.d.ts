// Declarations of decisions.js.
export function statusCase(reading: any): "ready" | "checking" | "not-answering" | "working" | "reading-policy" | "no-policy" | "contribute-off" | "holding-back";
export function osWord(os: any): "machine" | "Mac" | "PC" | "Linux machine";
export function machineName(node: any, mine: any, platform: any): string;
export function recommendedAutostart(boxTicked: any, identityRead: any, writtenShare: any): {
    run: boolean;
    reason: string;
    enabled?: undefined;
    lanEnabled?: undefined;
} | {
    run: boolean;
    enabled: boolean;
    lanEnabled: boolean;
    reason?: undefined;
};
export function customizeReadingsIn(readings: any): boolean;
export function customizeStep(form: any, event: any, readingsIn: any): {
    open: boolean;
    seedPending: boolean;
    seed: boolean;
};
export function customizeHold(readings: any): "not-answering" | "reading" | "no-pool" | "stopped" | "unreadable";
export function trayContributeStep(readings: any, wanted: any): "not-read" | "answer-first" | "already" | "write";
export function addDeviceTarget(firstRunShown: any, nearbyShown: any): "network" | "join" | "nearby";
export function notificationsTicked(answer: any): boolean;
export function windowOnly(answer: any): boolean;
export function linkPanel(answer: any): string;

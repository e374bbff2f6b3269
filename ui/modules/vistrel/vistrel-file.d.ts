// Declarations of vistrel-file.js.
export function failureText(code: any): any;
export function exactly(value: any, keys: any): boolean;
export function decodeFileStatus(reply: any): {
    status: string;
    processedBytes?: undefined;
    totalBytes?: undefined;
    sizeBytes?: undefined;
    sha256?: undefined;
    mime?: undefined;
    playback?: undefined;
    capturedAgeMs?: undefined;
    code?: undefined;
} | {
    status: string;
    processedBytes: any;
    totalBytes: any;
    sizeBytes?: undefined;
    sha256?: undefined;
    mime?: undefined;
    playback?: undefined;
    capturedAgeMs?: undefined;
    code?: undefined;
} | {
    status: string;
    sizeBytes: any;
    sha256: string;
    mime: string;
    playback: {
        state: any;
        localFile: any;
        width: any;
        height: any;
        timeMs: any;
    };
    capturedAgeMs: any;
    processedBytes?: undefined;
    totalBytes?: undefined;
    code?: undefined;
} | {
    status: string;
    code: any;
    processedBytes?: undefined;
    totalBytes?: undefined;
    sizeBytes?: undefined;
    sha256?: undefined;
    mime?: undefined;
    playback?: undefined;
    capturedAgeMs?: undefined;
};
export function fileErrorCode(rejection: any): any;
export function formatSize(value: any): string;
export function formatDuration(ms: any): string;
export function formatPlaybackTime(ms: any): string;
export function fileModel(status: any, message?: any): {
    preparing: boolean;
    readyShown: boolean;
    barShown: boolean;
    barMax: any;
    barValue: any;
    prepareDisabled: boolean;
    cancelEnabled: boolean;
    cancelLabel: "Cancel" | "Clear prepared";
    statusLine: "Preparing the displayed local file…" | "Local file preparation status";
    progressText: "Not started";
    outcome: any;
    details: any;
};
export function createFileController({ invoke, render }: {
    invoke: any;
    render: any;
}): {
    readonly state: {
        status: {
            status: string;
        };
        preparing: boolean;
        cancelPending: boolean;
        epoch: number;
        inFlight: boolean;
        waiters: any[];
        disposed: boolean;
    };
    start(): void;
    poll(): Promise<boolean>;
    prepare(): Promise<boolean>;
    cancel(): Promise<boolean>;
    dispose(): void;
};
export const PANEL_ID: "vistrel-file-panel";
export const MAX_FILE_BYTES: 1099511627776;
export const MAX_PLAYBACK_DIMENSION: 16384;
export const MAX_PLAYBACK_TIME_MS: 86400000;
export const POLL_PERIOD_MS: 1000;
export const FILE_WORDS: Readonly<{
    heading: "Prepare current local file";
    description: "Prepare the file displayed in Vistrel. Sharing is unavailable.";
    checking: "Checking local file status…";
    progress: "Progress";
    notStarted: "Not started";
    preparedSize: "Prepared size";
    digest: "SHA-256 digest";
    mime: "Reported MIME";
    playback: "Playback";
    captured: "Captured clock";
    prepare: "Prepare locally";
    cancel: "Cancel";
    clear: "Clear prepared";
    statusPreparing: "Preparing the displayed local file…";
    statusIdle: "Local file preparation status";
    preparingOutcome: "Preparing locally… Cancel remains available.";
    readyOutcome: "Prepared locally. Sharing is unavailable.";
    cancelledOutcome: "Preparation cancelled. No prepared local file is available.";
    idleOutcome: "Open a local file in Vistrel, then choose Prepare locally.";
    complete: "Complete";
    cancelled: "Cancelled";
    unavailable: "Unavailable";
    noMime: "(browser reported no MIME type)";
    pollFailed: "Unable to read the local preparation status safely.";
    cancelFailed: "The local preparation could not be cancelled safely.";
    clearing: "Clearing the prepared local file…";
    cancelling: "Cancelling local preparation…";
}>;

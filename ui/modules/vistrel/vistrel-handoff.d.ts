// Declarations of vistrel-handoff.js.
export function qrLayout(width: any): {
    span: any;
    module: number;
    side: number;
};
export function handoffErrorCode(error: any): string;
export function failureText(code: any): any;
export function decodeQr(value: any): {
    width: any;
    modules: any;
};
export function decodeOperation(value: any): {
    status: any;
    requestId: any;
    nextOffset: any;
    totalBytes: any;
};
export function decodeReview(value: any): {
    requestId: any;
    appTokenId: any;
    cardSha256: any;
    destinationLabel: any;
    rendered: any;
};
export function decodeHandoff(value: any, qr: any): {
    requestId: any;
    link: any;
    qr: {
        width: any;
        modules: any;
    };
};
export function decodeReceipt(value: any): {
    requestId: any;
    link: any;
    qr: {
        width: any;
        modules: any;
    };
};
export function decodeOwnerStatus(value: any): {
    handoff: {
        requestId: any;
        link: any;
        qr: {
            width: any;
            modules: any;
        };
    };
    messageStatus: any;
    destinations: {
        deviceId: any;
        label: any;
    }[];
    operation: {
        status: any;
        requestId: any;
        nextOffset: any;
        totalBytes: any;
    };
    review: {
        requestId: any;
        appTokenId: any;
        cardSha256: any;
        destinationLabel: any;
        rendered: any;
    };
};
export function decodeNativeStatus(value: any): {
    handoff: {
        requestId: any;
        link: any;
        qr: {
            width: any;
            modules: any;
        };
    };
    messageStatus: any;
    status: any;
    requestId: any;
    nextOffset: any;
    totalBytes: any;
};
export function createHandoffController({ invoke, render, showReceipt, visible, schedule, timers }: {
    invoke: any;
    render: any;
    showReceipt: any;
    visible: any;
    schedule: any;
    timers: any;
}): {
    readonly state: {
        current: {
            destinations: any[];
            operation: {
                status: string;
                requestId: any;
                nextOffset: any;
                totalBytes: any;
            };
            review: any;
            handoff: any;
            messageStatus: any;
        };
        native: {
            status: string;
            requestId: any;
            nextOffset: any;
            totalBytes: any;
            handoff: any;
            messageStatus: any;
        };
        busy: boolean;
        disposed: boolean;
        running: {
            owner: boolean;
            native: boolean;
        };
        started: {
            owner: number;
            native: number;
        };
        ticketTimer: any;
        shownLink: any;
        shownRequestId: any;
        suppressedRequestId: any;
        preparedRequestId: any;
        preparedAppTokenId: any;
        preparedCardSha256: any;
        reviewKey: any;
        messageQueuedShown: boolean;
        lifecycleGeneration: number;
        actionGeneration: number;
        retired: any;
        checked: boolean;
        selected: string;
        outcome: string;
    };
    model: () => {
        statusLine: string;
        reviewShown: boolean;
        destinationLabel: any;
        card: any;
        checked: boolean;
        approveEnabled: boolean;
        uploadEnabled: boolean;
        prepareEnabled: boolean;
        cancelEnabled: boolean;
        revokeEnabled: boolean;
        revokeLabel: "Revoke handoff" | "Clear handoff";
        barShown: boolean;
        barMax: any;
        barValue: any;
        destinations: any[];
        selected: string;
        outcome: string;
    };
    refreshOwner: () => Promise<void>;
    refreshNative: () => Promise<void>;
    start(): void;
    select(deviceId: any): void;
    check(flag: any): void;
    prepare(): void | Promise<void>;
    approve(): Promise<void>;
    upload(): Promise<void>;
    cancel(): Promise<void>;
    revoke(): Promise<void>;
    dispose(): void;
};
export const PANEL_ID: "vistrel-handoff-panel";
export const MAX_CARD_BYTES: 131072;
export const MAX_QR_WIDTH: 177;
export const TICKET_TTL_MS: 120000;
export const POLL_PERIOD_MS: 1000;
export const HANDOFF_WORDS: Readonly<{
    heading: "Open in headset";
    description: "Choose an owner device and review how this video will be shared.";
    checking: "Checking handoff…";
    destinationName: "Enrolled owner destination";
    chooseEntry: "Choose an enrolled owner device";
    destination: "Destination";
    ownerReview: "Owner review";
    acknowledge: "I have read this review.";
    prepare: "Prepare handoff";
    approve: "Approve reviewed handoff";
    upload: "Upload and open in headset";
    cancel: "Cancel handoff";
    revoke: "Revoke handoff";
    clear: "Clear handoff";
    openLink: "Open handoff link";
    linkName: "Handoff link";
    qrName: "Handoff QR code";
    chooseFirst: "Choose an enrolled owner device first.";
    preparing: "Native handoff review is being prepared.";
    approved: "Approved. Upload remains a separate action.";
    uploading: "Native upload is in progress; waiting for its receipt.";
    cancelled: "Handoff cancelled.";
    alreadyEnded: "The handoff already ended. Its local state is cleared.";
    revoked: "Handoff revoked by the owner.";
    otherReview: "Another handoff is awaiting review.";
    noteQueued: "Sealed note queued.";
    ticketShown: "Sealed note queued. The handoff link is single-use and expires two minutes after upload completes.";
}>;
export const STATUS_LABELS: Readonly<{
    idle: "Ready";
    "review-required": "Review required";
    uploading: "Uploading";
    "ticket-ready": "Link ready";
    "lease-active": "Handoff active";
    failed: "Handoff failed";
    "native-failed": "Handoff failed";
    cancelled: "Cancelled";
}>;
export function isId(v: any): boolean;
export function initialNative(): {
    status: string;
    requestId: any;
    nextOffset: any;
    totalBytes: any;
    handoff: any;
    messageStatus: any;
};
export function initialOwner(): {
    destinations: any[];
    operation: {
        status: string;
        requestId: any;
        nextOffset: any;
        totalBytes: any;
    };
    review: any;
    handoff: any;
    messageStatus: any;
};

// Declarations of screen-approval-controller.js.
export function createScreenApprovalController(view: any, bridge: any, options?: {}): {
    prepare: (input: any) => Promise<boolean>;
    prepareRenew: (input: any) => Promise<boolean>;
    prepareRevoke: (credentialId: any) => Promise<boolean>;
    refresh: () => Promise<void>;
    selectRenewal: (id: any) => boolean;
    selectedRenewal: () => any;
    invalidateList: () => void;
    busy: () => boolean;
    cardOpen: () => boolean;
    mode: () => string;
    confirm: () => Promise<void>;
    cancel: () => Promise<void>;
    stop: () => void;
    destroy: () => void;
};

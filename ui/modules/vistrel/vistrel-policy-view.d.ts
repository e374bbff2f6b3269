// Declarations of vistrel-policy-view.js.
export function createVistrelPolicyView({ invoke, doc, win, setRecoveryEligible }: {
    invoke: any;
    doc: any;
    win?: any;
    setRecoveryEligible: any;
}): {
    setConnection(confirmed: any): void;
    refresh: () => Promise<void>;
    dispose: () => void;
};

// Declarations of vistrel-policy-recovery-view.js.
export function createVistrelPolicyRecoveryView({ invoke, onRecovered, doc, win }: {
    invoke: any;
    onRecovered: any;
    doc: any;
    win?: any;
}): {
    setEligible(value: any): void;
    invalidate(): void;
    dispose: () => void;
};

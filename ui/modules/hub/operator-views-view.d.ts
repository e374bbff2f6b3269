// Declarations of operator-views-view.js.
export function createOperatorViewsView({ invoke, element, setText, lastIdentity, platformWord }: {
    invoke: any;
    element: any;
    setText: any;
    lastIdentity: any;
    platformWord: any;
}): {
    wire: () => void;
    mint: () => Promise<void>;
    copy: () => void;
    showPanel: (visible: any) => void;
    hubMachine: () => string;
};
export const OPERATOR_VIEWS_IDS: Readonly<{
    addDevice: "add-device";
    networkOutcome: "network-outcome";
    panel: "mint-panel";
    code: "mint-code";
    mint: "mint-button";
    copy: "mint-copy-button";
    outcome: "mint-outcome";
}>;

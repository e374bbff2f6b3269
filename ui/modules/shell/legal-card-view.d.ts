// Declarations of legal-card-view.js.
export function createLegalCardView({ doc, invoke, element, setText, cancelScreenApproval, lastStatus, lunderbyContributeWriter, platformWord, refreshModalLayers, statusValid, stopScreenApprovalForGood, writeToggle, }: {
    doc: any;
    invoke: any;
    element: any;
    setText: any;
    cancelScreenApproval: any;
    lastStatus: any;
    lunderbyContributeWriter: any;
    platformWord: any;
    refreshModalLayers: any;
    statusValid: any;
    stopScreenApprovalForGood?: () => void;
    writeToggle: any;
}): {
    standing: {
        read: boolean;
        asking: boolean;
    };
    presentingNotice: () => boolean;
    wireLegalCard: () => void;
    refreshLegal: () => Promise<void>;
    offerNotice: (notice: any) => void;
    renderNotices: () => void;
    showLegalCard: (view: any) => void;
    openLegalDocument: (key: any) => Promise<void>;
    closeLegalDocument: () => void;
    agreeAndContinue: () => Promise<void>;
    quitFromLegalCard: () => Promise<void>;
    declineNewTerms: () => Promise<void>;
    publicJoinState: (boxTicked: any) => {
        creditsShown: boolean;
        joinEnabled: boolean;
    };
    acceptCreditsBeforeJoin: (boxTicked: any) => Promise<{
        join: boolean;
        words: string;
    }>;
    view: () => string;
};
export const LEGAL_CARD_IDS: Readonly<{
    cardLayer: "legal-card-layer";
    documentLayer: "legal-document-layer";
    declineNote: "legal-decline-note";
    declineWords: "legal-decline-words";
    declineClose: "legal-decline-close";
    whatChanged: "legal-what-changed";
    ask: "legal-ask";
    boxBeta: "legal-box-beta";
    boxResponsible: "legal-box-responsible";
    boxTerms: "legal-box-terms";
    reviewLine: "legal-review-line";
    agree: "legal-agree";
    quit: "legal-quit";
    decline: "legal-decline";
    close: "legal-close";
    hint: "legal-agree-hint";
    smallPrint: "legal-small-print";
    outcome: "legal-outcome";
    documentTitle: "legal-document-title";
    documentText: "legal-document-text";
    documentClose: "legal-document-close";
    aboutLine: "legal-about-line";
    reviewButton: "legal-review-button";
}>;

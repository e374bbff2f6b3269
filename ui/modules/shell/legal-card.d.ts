// Declarations of legal-card.js: the rules of the "Before you start" card.
export function topLegalLayer(cardShows: boolean, readerShows: boolean): "legal-card-layer" | "legal-document-layer" | null;
export function isLegalStatus(status: any): boolean;
export function gatingActive(status: any): boolean;
export function legalCardMode(status: any): "hidden" | "again" | "first";
export function agreeEnabled(ticks: any): boolean;
export function cardAcceptRequest(status: any, mode: any): {
    version: any;
    ask: any;
};
export function creditsAcceptRequest(status: any): {
    version: any;
    ask: string;
};
export function publicJoinNeedsCard(status: any): boolean;
export function publicJoinNeedsCredits(status: any): boolean;
export function publicJoinEnabled(status: any, boxTicked: any): boolean;
export function publicJoinCardMode(status: any): "again" | "first";
export function publicJoinStep(status: any, statusRead: any, boxTicked: any): "card" | "join" | "wait" | "accept";
export function whatChanged(status: any, mode: any): string;
export function documentLink(status: any, key: any): any;
export function acceptedFacts(status: any): {
    documents: {
        key: string;
        title: any;
        version: any;
    }[];
    acceptedAt: string;
    surface: string;
    creditsAcceptedAt: string;
};
export function acceptedAtWords(time: any): string;
export function declinePausesPoolFeatures(writers: any): Promise<{
    unanswered: any[];
    unread: any[];
}>;
export function quitAfterRefusal(previous: any, words: any): {
    stopRefused: boolean;
    shown: string;
};
export function quitRequest(state: any): {
    anyway: boolean;
};
export function noticeDue(status: any, notice: any): boolean;
export function noticeVisible(status: any, notice: any, shown: any): any;
export function noticeSeenRequest(status: any, notice: any): {
    notice: any;
    version: any;
};
export function noticeWords(words: any, platformWord: any): any;
export const LEGAL_STATUS_SCHEMA: "zelph.legal-status/1";
export const BLOCKING_DOCUMENTS: readonly string[];
export const LEGAL_DOCUMENT_KEYS: readonly string[];
export const LEGAL_CARD_BOXES: 3;
export const TRAY_NOTICES: readonly string[];
export const NOT_SHOWING: "the card is not showing; there is nothing to accept";
export const LEGAL_LAYER_IDS: readonly string[];

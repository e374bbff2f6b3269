// Declarations of operator-views.js: where a pool-wide view or act lives.
export declare const OPERATOR_VIEWS_ELSEWHERE: "operator_views_elsewhere";
export declare function viewsElsewhere(error: unknown): boolean;
export declare function hubMachineName(hubUrl: unknown): string | null;
export declare function viewElsewhere(hubName: string | null): string;
export declare function actElsewhere(hubName: string | null): string;
export declare function glanceElsewhere(hubName: string | null): string;
export declare function poolViewWords(error: unknown, otherwise: string, hubName: string | null): string;
export declare function poolActWords(error: unknown, otherwise: string, hubName: string | null): string;
export declare const MINT_LIFETIME_SECONDS: 900;
export declare const ADD_DEVICE_LINE: string;
export declare const MINT_STANDING: string;
export declare const MINTING: string;
export declare function mintedWords(answer: { expiresAt?: unknown } | null | undefined): string;
export declare function mintedCode(answer: { joinCode?: unknown } | null | undefined): string;
export declare function mintRefusedWords(error: unknown, hubName: string | null): string;
export declare function copyWords(platformWord: string): string;

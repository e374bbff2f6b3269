// Declarations of main.js: the main page's script, which starts the page on its document.
export type Invoke = (command: string, payload?: object) => Promise<unknown>;
export type Listen = (event: string, handler: (payload: unknown) => void) => Promise<() => void>;
export interface PageClock {
    now(): number;
    setTimeout(callback: () => void, delay: number): unknown;
    clearTimeout(handle: unknown): void;
    setInterval(callback: () => void, delay: number): unknown;
    clearInterval(handle: unknown): void;
}
// What a start may put in place of the window's own: the native side, the clock, the
// storage (null for none), the clipboard, the random sources and the reader of a picked file.
export interface PageEnvironment {
    call?: Invoke;
    listen?: Listen;
    canListen?: () => boolean;
    clock?: PageClock;
    storage?: Storage | null;
    clipboard?: { writeText(text: string): Promise<void> };
    confirm?: (message: string) => boolean;
    randomBytes?: (count: number) => Uint8Array;
    randomUUID?: () => string;
    readFile?: (file: File) => Promise<ArrayBuffer | string>;
    win?: Window;
}
// The started page: its panels by name, the promise of the start-up's first readings, and
// the promise of a later section's loading.
export interface StartedPage {
    readonly settled: Promise<unknown>;
    sectionReady(name: string): Promise<unknown>;
    readonly [panel: string]: unknown;
}
export declare const BRIDGE_UNAVAILABLE: Readonly<Error>;
export declare function element(id: string, doc?: Document): HTMLElement;
export declare function invoke(command: string, payload?: object, root?: object): Promise<unknown>;
export declare function listen(event: string, handler: (payload: unknown) => void, root?: object): Promise<() => void>;
export declare function reportOutcome(id: string, outcome: unknown, doc?: Document): Promise<string>;
export declare function setMeter(id: string, fraction: number | null, doc?: Document): void;
export declare function setText(id: string, text: string, doc?: Document): void;
export declare const THEME_SELECT_ID: "theme-select";
export declare function applyStrings(doc: Document): void;
export declare function applyPlatformWord(doc: Document, word: string): void;
export declare function startPage(doc: Document, env?: PageEnvironment): StartedPage;

// Declarations of pemblo-companion.js.
export function greetingLength(value: any): number;
export function inViewRatio(ratio: any): boolean;
export function wireCompanions(doc: any, environment: any): {
    images: any[];
    playing: (image: any) => boolean;
    played: (image: any) => boolean;
    sync: () => void;
};
export function browserEnvironment(win?: typeof globalThis, doc?: Document): {
    reducedMotion: () => boolean;
    visible: () => boolean;
    focused: () => boolean;
    now: () => number;
    setTimeout: (callback: any, delay: any) => number;
    clearTimeout: (handle: any) => void;
    decode: (image: any) => any;
    observeInView: (image: any, report: any) => void;
    onChange: (callback: any) => void;
};
export const GREETING_MS: 1800;
export const DEADLINE_GRACE_MS: 500;
export const SLOW_LOAD_MS: 1000;
export const IN_VIEW_RATIO: 0.5;

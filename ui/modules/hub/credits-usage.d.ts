// Declarations of credits-usage.js: the Daily usage card's pool view.
export interface UsageRequest {
  poolId: string;
  day: string;
  cursor: string | null;
  report?: "app";
}
export interface UsageState {
  status: string;
  window: string;
  totals: string;
  unassigned: string;
  labels: string;
  rows: { name: string; line: string }[];
  page: string;
  busy: boolean;
  refreshDisabled: boolean;
  previousDisabled: boolean;
  nextDisabled: boolean;
}
export interface UsageView {
  day(): string;
  setDay?(day: string): void;
  render(state: UsageState): void;
}
export interface UsageController {
  refresh(): Promise<void>;
  refreshCurrent(): Promise<void>;
  next(): Promise<void>;
  previous(): Promise<void>;
  setPool(pool: unknown): Promise<void>;
  setActive(flag: boolean): Promise<void>;
  destroy(): void;
}
export declare function validUsageDay(day: unknown): boolean;
export declare function formatUsageInteger(value: string): string;
export declare function formatUsageCredits(value: string): string;
export declare function parseDailyUsage(value: unknown, request: UsageRequest): object;
export declare function createDailyUsageController(
  view: UsageView,
  bridge: (request: UsageRequest) => Promise<unknown>,
  today?: string,
): UsageController;
// The module's other exports.
export function validAmount(value: any): boolean;
export function utcDay(date?: Date): string;
export function dayWindow(day: any): {
    start: string;
    end: string;
};
export function isObj(value: any): boolean;
export function isTimestamp(value: any): boolean;
export function isUuid(value: any): boolean;
export function isBoundedText(value: any): boolean;
export function isAmounts(value: any): boolean;
export function commonFieldsMatch(body: any, request: any, schema: any): boolean;
export function amountsReconcile(body: any, rows: any): boolean;
export function pageCountsMatch(total: any, omitted: any, rows: any): boolean;
export function answerBody(value: any, unavailable: any): any;
export function pageFieldsMatch(page: any, rows: any, counted: any, cursorFits: any): boolean;
export function pageStatus(words: any, total: any, rows: any): any;
export function usageAmounts(amounts: any, unit: any): string;
export function describeDailyUsage(body: any, index: any): {
    window: string;
    totals: string;
    unassigned: string;
    labels: string;
    rows: any;
    page: string;
    status: any;
    nextCursor: any;
};
export function createUsageController(report: any, view: any, bridge: any): {
    refresh(): Promise<void>;
    refreshCurrent(): Promise<void>;
    next(): Promise<void>;
    previous(): Promise<void>;
    setPool(pool: any): Promise<void>;
    setActive(flag: any): Promise<void>;
    destroy(): void;
    snapshot: () => {
        cursors: any[];
        shown: {
            status: string;
            window: "";
            totals: "";
            unassigned: "";
            labels: "";
            rows: any[];
            page: "";
        };
        pool: any;
        generation: number;
        active: boolean;
        pending: boolean;
        destroyed: boolean;
        index: number;
        nextCursor: any;
    };
};
export const POOL_USAGE_SCHEMA: "zelph.operator-pool-daily-usage/1";
export const PAGE_LIMIT: 50;
export const TEXT_LIMIT: 4096;
export const USAGE_WORDS: Readonly<{
    noPool: "Daily usage unavailable: no configured pool reading.";
    badDay: "Choose a valid UTC calendar day.";
    loading: "Loading daily usage…";
    unavailable: "Daily usage unavailable. No daily values are shown; try Refresh day.";
    noRowsForDay: "No service-key usage rows for this UTC day. Pool totals may include work without a service key.";
    emptyPage: "No keys on this page; refresh the day to read the first page.";
    loaded: "Daily usage loaded. Completion tokens and settled credit spend are separate readings.";
}>;

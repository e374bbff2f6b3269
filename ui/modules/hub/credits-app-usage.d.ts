// Declarations of credits-app-usage.js: the Daily usage card's app view.
import type { UsageController, UsageRequest, UsageView } from "./credits-usage.js";
export { formatUsageCredits, formatUsageInteger, validUsageDay } from "./credits-usage.js";
export declare function parseDailyAppUsage(value: unknown, request: UsageRequest): object;
export declare function createDailyAppUsageController(
  view: UsageView,
  bridge: (request: UsageRequest) => Promise<unknown>,
): UsageController;
// The module's other exports.
export function validDeclaredName(value: any): boolean;
export function appPair(row: any): string;
export function appCursor(day: any, poolId: any, lastPair: any): string;
export function describeDailyAppUsage(body: any, index: any): {
    window: any;
    totals: string;
    unassigned: string;
    labels: string;
    rows: any;
    page: string;
    status: any;
    nextCursor: any;
};
export const APP_USAGE_SCHEMA: "zelph.operator-pool-daily-app-usage/1";
export const APP_CURSOR_LIMIT: 130;
export const APP_USAGE_WORDS: Readonly<{
    noPool: "Daily app usage unavailable: no configured pool reading.";
    badDay: "Choose a valid UTC calendar day.";
    loading: "Loading daily app usage…";
    unavailable: "Daily app usage unavailable. No app values are shown; try Refresh day.";
    noRowsForDay: "No attributed app rows for this UTC day. Pool totals may include work without an app binding.";
    emptyPage: "No apps on this page; refresh the day to start again.";
    loaded: "Daily app usage loaded. Completion tokens and posted credit spend are separate readings.";
}>;
import { formatUsageCredits } from "./credits-usage.js";
import { formatUsageInteger } from "./credits-usage.js";
import { validUsageDay } from "./credits-usage.js";

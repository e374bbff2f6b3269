// Declarations of credits-app-usage.js: the Daily usage card's app view.
import type { UsageController, UsageRequest, UsageView } from "./credits-usage.js";
export { formatUsageCredits, formatUsageInteger, validUsageDay } from "./credits-usage.js";
export declare function parseDailyAppUsage(value: unknown, request: UsageRequest): object;
export declare function createDailyAppUsageController(
  view: UsageView,
  bridge: (request: UsageRequest) => Promise<unknown>,
): UsageController;

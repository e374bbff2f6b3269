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

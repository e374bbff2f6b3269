// The Daily usage card's app view: the same UTC day by device-reported app, 50 rows a page,
// read with `hub_daily_usage` and `report` "app". Checked as strictly as the pool view: an
// answer that does not match its request, whose rows are out of order, whose numbers do not
// reconcile or whose next cursor is not the one the day, the pool and the last row make, shows
// no values at all. Pure, as the pool view's module.

import {
  amountsReconcile,
  answerBody,
  commonFieldsMatch,
  createUsageController,
  formatUsageCredits,
  formatUsageInteger,
  isAmounts,
  isObj,
  isUuid,
  pageCountsMatch,
  pageFieldsMatch,
  pageStatus,
  usageAmounts,
  validUsageDay,
} from "./credits-usage.js";

export { formatUsageCredits, formatUsageInteger, validUsageDay };

export const APP_USAGE_SCHEMA = "zelph.operator-pool-daily-app-usage/1";
export const APP_CURSOR_LIMIT = 130;

export const APP_USAGE_WORDS = Object.freeze({
  noPool: "Daily app usage unavailable: no configured pool reading.",
  badDay: "Choose a valid UTC calendar day.",
  loading: "Loading daily app usage…",
  unavailable: "Daily app usage unavailable. No app values are shown; try Refresh day.",
  noRowsForDay:
    "No attributed app rows for this UTC day. Pool totals may include work without an app binding.",
  emptyPage: "No apps on this page; refresh the day to start again.",
  loaded: "Daily app usage loaded. Completion tokens and posted credit spend are separate readings.",
});

const FAILURES = Object.freeze({
  unavailable: "Daily app usage is unavailable from this hub",
  format: "Daily app usage response did not match this pool, day, or report format",
  rows: "Daily app usage rows are invalid",
  order: "Daily app usage rows are duplicated or out of order",
  totals: "Daily app usage totals or pagination are inconsistent",
});

// A declared name: 1 to 64 code points, none a control character (below 0x20, or 0x7F to 0x9F).
export function validDeclaredName(value) {
  if (typeof value !== "string") return false;
  const points = Array.from(value);
  if (points.length < 1 || points.length > 64) return false;
  return points.every((point) => {
    const code = point.codePointAt(0);
    return code >= 0x20 && !(code >= 0x7f && code <= 0x9f);
  });
}

// A row's pair: its device and its app token, in lower case.
export function appPair(row) {
  return `${row.requesterNodeId}:${row.appTokenId}`.toLowerCase();
}

// The only next cursor a page may carry: "a1:", the day, the pool in lower case and the page's
// last pair.
export function appCursor(day, poolId, lastPair) {
  return `a1:${day}:${poolId.toLowerCase()}:${lastPair}`;
}

// An app report answer checked against its request; throws the first failure's words.
export function parseDailyAppUsage(value, request) {
  const body = answerBody(value, FAILURES.unavailable);
  const page = body.page;
  const rows = body.byApp;
  const fields =
    commonFieldsMatch(body, request, APP_USAGE_SCHEMA) &&
    pageFieldsMatch(page, rows, "Apps", (cursor) => cursor.length <= APP_CURSOR_LIMIT);
  if (!fields) throw new Error(FAILURES.format);
  let previous = null;
  for (const row of rows) {
    const sound =
      isObj(row) &&
      isAmounts(row) &&
      isUuid(row.requesterNodeId) &&
      isUuid(row.appTokenId) &&
      (row.declaredName === null || validDeclaredName(row.declaredName));
    if (!sound) throw new Error(FAILURES.rows);
    const pair = appPair(row);
    if (previous !== null && !(pair > previous)) throw new Error(FAILURES.order);
    previous = pair;
  }
  const cursorSound =
    page.nextCursor === null ||
    (rows.length > 0 &&
      page.nextCursor !== request.cursor &&
      page.nextCursor === appCursor(request.day, request.poolId, previous));
  const consistent =
    pageCountsMatch(page.totalApps, page.omittedApps, rows) &&
    amountsReconcile(body, rows) &&
    cursorSound;
  if (!consistent) throw new Error(FAILURES.totals);
  return body;
}

function appAmounts(amounts) {
  return usageAmounts(amounts, "credits");
}

// What the app view shows of a checked answer on page `index`.
export function describeDailyAppUsage(body, index) {
  const page = body.page;
  return {
    window: null,
    totals: `All app and unassigned work: ${appAmounts(body.totals)}.`,
    unassigned:
      `Without an app binding: ${appAmounts(body.unassigned)}. Includes older, non-app, and ` +
      "missing-job work.",
    labels: [
      body.labels.usage,
      body.labels.appAttribution,
      "Names are device-declared display text, not verified executable identity. A zero posted " +
        "spend does not establish that work was free or priced.",
    ].join(" "),
    rows: body.byApp.map((row) => ({
      name: row.declaredName ?? "Unnamed device-reported app",
      line:
        `${appAmounts(row)} · Device ID: ${row.requesterNodeId} · App token ID: ${row.appTokenId}`,
    })),
    page:
      `Page ${index + 1}: ${page.returnedApps} of ${formatUsageInteger(page.totalApps)} ` +
      `device-reported apps. Outside this page: ${formatUsageInteger(page.omittedApps)} apps · ` +
      `${appAmounts(page.omitted)}. Earlier pages are included in outside-page amounts. ` +
      `${body.labels.pagination} Refresh day returns to the first page.`,
    status: pageStatus(APP_USAGE_WORDS, page.totalApps, body.byApp),
    nextCursor: page.nextCursor,
  };
}

const APP_REPORT = Object.freeze({
  words: APP_USAGE_WORDS,
  extra: { report: "app" },
  parse: parseDailyAppUsage,
  describe: describeDailyAppUsage,
});

// The app view's controller; it shares the pool view's day field.
export function createDailyAppUsageController(view, bridge) {
  return createUsageController(APP_REPORT, view, bridge);
}

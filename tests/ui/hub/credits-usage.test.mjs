// The Daily usage card's two views: the day check, the amount formats, the checks of both
// reports, the paging cursors and the controller's loads, stale answers and buttons.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  USAGE_WORDS,
  createDailyUsageController,
  formatUsageCredits,
  formatUsageInteger,
  parseDailyUsage,
  validUsageDay,
} from "../../../ui/modules/hub/credits-usage.js";
import {
  APP_USAGE_WORDS,
  appCursor,
  createDailyAppUsageController,
  parseDailyAppUsage,
} from "../../../ui/modules/hub/credits-app-usage.js";

const POOL = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";
const DAY = "2024-02-29";
const KEY_A = "10000000-0000-4000-8000-000000000001";
const KEY_B = "20000000-0000-4000-8000-000000000002";
const NODE = "30000000-0000-4000-8000-00000000000a";
const APP_A = "40000000-0000-4000-8000-0000000000a1";
const APP_B = "50000000-0000-4000-8000-0000000000b2";

const amounts = (tokens, micro) => ({ completionTokens: tokens, spentMicroCredits: micro });
const labels = { usage: "Usage is settled work.", pagination: "Pages hold 50.", appAttribution: "Apps say who they are." };
const window = { start: "2024-02-29T00:00:00.000Z", end: "2024-03-01T00:00:00.000Z", timeZone: "UTC", endExclusive: true };

function poolBody(over = {}, page = {}) {
  return {
    schemaVersion: "zelph.operator-pool-daily-usage/1",
    poolId: POOL,
    day: DAY,
    generatedAt: "2024-03-01T00:05:00.000Z",
    window,
    unitName: "credit",
    configVersion: 3,
    pricesPosted: true,
    totals: amounts("1500", "2500000"),
    unassigned: amounts("100", "500000"),
    byServiceKey: [
      { ...amounts("400", "1000000"), keyId: KEY_A, name: "Site", revokedAt: null },
      { ...amounts("1000", "1000000"), keyId: KEY_B, name: null, revokedAt: "2024-02-29T10:00:00.000Z" },
    ],
    page: {
      limit: 50, returnedKeys: 2, totalKeys: "2", omittedKeys: "0", omitted: amounts("0", "0"),
      nextCursor: null, ...page,
    },
    labels,
    ...over,
  };
}

const request = (cursor = null) => ({ poolId: POOL, day: DAY, cursor });
const ok = (body) => ({ httpStatus: 200, body, hubUrl: "https://h/", poolId: POOL });

function appBody(over = {}, page = {}) {
  return {
    schemaVersion: "zelph.operator-pool-daily-app-usage/1",
    poolId: POOL,
    day: DAY,
    generatedAt: "2024-03-01T00:05:00.000Z",
    window,
    totals: amounts("30", "7"),
    unassigned: amounts("10", "2"),
    byApp: [
      { ...amounts("5", "1"), requesterNodeId: NODE, appTokenId: APP_A, declaredName: "Notes" },
      { ...amounts("15", "4"), requesterNodeId: NODE, appTokenId: APP_B, declaredName: null },
    ],
    page: {
      limit: 50, returnedApps: 2, totalApps: "2", omittedApps: "0", omitted: amounts("0", "0"),
      nextCursor: null, ...page,
    },
    labels,
    ...over,
  };
}

test("validUsageDay: real UTC days only", () => {
  const cases = [
    ["2024-02-29", true], ["2000-02-29", true], ["2023-02-29", false], ["1900-02-29", false],
    ["2024-13-01", false], ["2024-00-10", false], ["2024-04-31", false], ["0000-01-01", false],
    ["2024-1-01", false], ["0001-01-01", true], ["9999-12-31", true], [20240229, false], [null, false],
  ];
  for (const [day, expected] of cases) assert.equal(validUsageDay(day), expected, String(day));
});

test("amounts: grouped integers and six-decimal credits; anything else throws", () => {
  const cases = [
    ["0", "0", "0.000000"], ["5", "5", "0.000005"], ["1000", "1,000", "0.001000"],
    ["1500000", "1,500,000", "1.500000"], ["1234567890123", "1,234,567,890,123", "1,234,567.890123"],
  ];
  for (const [value, integer, credits] of cases) {
    assert.equal(formatUsageInteger(value), integer);
    assert.equal(formatUsageCredits(value), credits);
  }
  const hundred = `1${"0".repeat(99)}`;
  assert.equal(formatUsageInteger(hundred).replaceAll(",", ""), hundred);
  for (const bad of [`1${"0".repeat(100)}`, "01", "-1", "1.5", "", 5, null]) {
    assert.throws(() => formatUsageInteger(bad), /Invalid accounting amount/, String(bad));
    assert.throws(() => formatUsageCredits(bad), /Invalid accounting amount/, String(bad));
  }
});

test("parseDailyUsage: a matching, reconciling answer passes", () => {
  assert.equal(parseDailyUsage(ok(poolBody()), request()).poolId, POOL);
  // Sums beyond floating point's exact range reconcile exactly.
  const big = 9n * 10n ** 40n;
  const body = poolBody({ totals: amounts(String(big + 1500n), "2500000") });
  body.unassigned = amounts(String(big + 100n), "500000");
  assert.doesNotThrow(() => parseDailyUsage(ok(body), request()));
});

test("parseDailyUsage refusals", () => {
  const format = "Daily usage response did not match this pool, day, or report format";
  const rows = "Daily usage key rows are invalid";
  const totals = "Daily usage totals or pagination are inconsistent";
  const cases = [
    ["status 404", { httpStatus: 404, body: poolBody() }, "Daily usage is unavailable from this hub"],
    ["no body", { httpStatus: 200 }, "Daily usage is unavailable from this hub"],
    ["limit 49", ok(poolBody({}, { limit: 49 })), format],
    ["row count differs", ok(poolBody({}, { returnedKeys: 3 })), format],
    ["window 23 hours", ok(poolBody({ window: { ...window, end: "2024-02-29T23:00:00.000Z" } })), format],
    ["another pool", ok(poolBody({ poolId: KEY_A })), format],
    ["another day", ok(poolBody({ day: "2024-02-28" })), format],
    ["app tag", ok(poolBody({ schemaVersion: "zelph.operator-pool-daily-app-usage/1" })), format],
    ["cursor of 101", ok(poolBody({}, { nextCursor: "c".repeat(101) })), format],
    ["label too long", ok(poolBody({ labels: { ...labels, usage: "x".repeat(4097) } })), format],
    ["amount of 101 digits", ok(poolBody({ totals: amounts(`1${"0".repeat(100)}`, "2500000") })), format],
    ["leading zero", ok(poolBody({ unassigned: amounts("0100", "500000") })), format],
    ["descending keys", ok(poolBody({ byServiceKey: [...poolBody().byServiceKey].reverse() })), rows],
    ["key not a uuid", ok(poolBody({ byServiceKey: [{ ...poolBody().byServiceKey[0], keyId: "k" }, poolBody().byServiceKey[1]] })), rows],
    ["totals one token off", ok(poolBody({ totals: amounts("1501", "2500000") })), totals],
    ["total keys off", ok(poolBody({}, { totalKeys: "3" })), totals],
    ["cursor repeats the request", ok(poolBody({}, { nextCursor: "p2" })), totals],
  ];
  for (const [name, answer, expected] of cases) {
    assert.throws(() => parseDailyUsage(answer, request("p2")), { message: expected }, name);
  }
  assert.throws(() => parseDailyUsage(ok(poolBody({ byServiceKey: [] }, { returnedKeys: 0, nextCursor: "n" })), request()),
    { message: totals });
});

test("parseDailyAppUsage: cursor made of the day, the pool and the last pair", () => {
  const last = `${NODE}:${APP_B}`;
  const cursor = appCursor(DAY, POOL, last);
  assert.equal(cursor, `a1:${DAY}:${POOL}:${last}`);
  const good = ok(appBody({}, { nextCursor: cursor, totalApps: "5", omittedApps: "3" }));
  assert.equal(parseDailyAppUsage(good, { ...request(), report: "app" }).page.nextCursor, cursor);
  const inconsistent = "Daily app usage totals or pagination are inconsistent";
  const cases = [
    ["another pool in the cursor", ok(appBody({}, { nextCursor: appCursor(DAY, KEY_A, last), totalApps: "5", omittedApps: "3" })), inconsistent],
    ["another day in the cursor", ok(appBody({}, { nextCursor: appCursor("2024-02-28", POOL, last), totalApps: "5", omittedApps: "3" })), inconsistent],
    ["rows out of order", ok(appBody({ byApp: [...appBody().byApp].reverse() })), "Daily app usage rows are duplicated or out of order"],
    ["rows repeated", ok(appBody({ byApp: [appBody().byApp[0], appBody().byApp[0]], totals: amounts("20", "4") })), "Daily app usage rows are duplicated or out of order"],
    ["control character in a name", ok(appBody({ byApp: [{ ...appBody().byApp[0], declaredName: "a\u0085" }, appBody().byApp[1]] })), "Daily app usage rows are invalid"],
    ["name of 65 code points", ok(appBody({ byApp: [{ ...appBody().byApp[0], declaredName: "é".repeat(65) }, appBody().byApp[1]] })), "Daily app usage rows are invalid"],
    ["unavailable", { httpStatus: 500, body: {} }, "Daily app usage is unavailable from this hub"],
    ["pool tag", ok(appBody({ schemaVersion: "zelph.operator-pool-daily-usage/1" })), "Daily app usage response did not match this pool, day, or report format"],
  ];
  for (const [name, answer, expected] of cases) {
    assert.throws(() => parseDailyAppUsage(answer, request()), { message: expected }, name);
  }
  assert.throws(() => parseDailyAppUsage(ok(appBody()), { poolId: POOL, day: "2023-02-29", cursor: null }),
    { message: "Daily app usage response did not match this pool, day, or report format" });
});

// A view that keeps what it is told to draw, and a bridge whose answers the test settles.
function harness(day = DAY) {
  const view = { dayField: null, drawn: null };
  view.day = () => view.dayField;
  view.setDay = (text) => {
    view.dayField = text;
  };
  view.render = (state) => {
    view.drawn = state;
  };
  const sent = [];
  const bridge = (req) =>
    new Promise((resolve, reject) => {
      sent.push({ req, resolve, reject });
    });
  return { view, sent, bridge, day };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test("the pool view: inactive does nothing; no pool and a bad day say so", async () => {
  const { view, sent, bridge } = harness();
  const usage = createDailyUsageController(view, bridge, DAY);
  assert.equal(view.dayField, DAY);
  await usage.refresh();
  assert.equal(sent.length, 0);
  await usage.setActive(true);
  assert.equal(view.drawn.status, USAGE_WORDS.noPool);
  assert.equal(view.drawn.refreshDisabled, true);
  view.dayField = "2023-02-29";
  await usage.setPool(POOL);
  assert.equal(view.drawn.status, "Choose a valid UTC calendar day.");
  assert.equal(sent.length, 0);
  usage.setPool("not-a-uuid");
  assert.equal(view.drawn.status, USAGE_WORDS.noPool);
});

test("the pool view pages forward and back with the cursors it was given", async () => {
  const { view, sent, bridge } = harness();
  const usage = createDailyUsageController(view, bridge, DAY);
  usage.setPool(POOL);
  usage.setActive(true);
  assert.deepEqual(sent[0].req, { poolId: POOL, day: DAY, cursor: null });
  assert.equal(view.drawn.status, USAGE_WORDS.loading);
  assert.equal(view.drawn.busy, true);
  assert.equal(view.drawn.nextDisabled, true);
  sent[0].resolve(ok(poolBody({}, { nextCursor: "page-2", totalKeys: "4", omittedKeys: "2" })));
  await settle();
  assert.equal(view.drawn.status, USAGE_WORDS.loaded);
  assert.equal(view.drawn.totals, "Pool total: 1,500 completion tokens · 2.500000 credit spent");
  assert.equal(view.drawn.window, `Pool ${POOL} · ${window.start} to ${window.end} (end excluded), UTC · read 2024-03-01T00:05:00.000Z`);
  assert.deepEqual(view.drawn.rows[1], {
    name: "Unnamed service key (revoked)",
    line: `1,000 completion tokens · 1.000000 credit spent · Key ID: ${KEY_B} · revoked 2024-02-29T10:00:00.000Z`,
  });
  assert.equal(
    view.drawn.page,
    "Page 1: 2 of 4 service keys. Outside this page: 2 keys · 0 completion tokens · 0.000000 credit spent. Outside-page amounts include earlier pages. Pages hold 50. Refresh day returns to the first page and refreshes totals.",
  );
  assert.equal(view.drawn.nextDisabled, false);
  assert.equal(view.drawn.previousDisabled, true);

  usage.next();
  assert.deepEqual(sent[1].req, { poolId: POOL, day: DAY, cursor: "page-2" });
  // A press while pending is ignored.
  usage.next();
  usage.previous();
  assert.equal(sent.length, 2);
  sent[1].resolve(ok(poolBody({ byServiceKey: [], totals: amounts("100", "500000") }, { returnedKeys: 0, totalKeys: "2", omittedKeys: "2" })));
  await settle();
  assert.equal(view.drawn.status, USAGE_WORDS.emptyPage);
  assert.match(view.drawn.page, /^Page 2: 0 of 2 service keys/);
  assert.equal(view.drawn.previousDisabled, false);

  usage.previous();
  assert.deepEqual(sent[2].req, { poolId: POOL, day: DAY, cursor: null });
  sent[2].resolve(ok(poolBody({}, { nextCursor: "page-2", totalKeys: "4", omittedKeys: "2" })));
  await settle();
  // Refresh day goes back to the first page.
  usage.next();
  sent[3].resolve(ok(poolBody({}, { nextCursor: null, totalKeys: "4", omittedKeys: "2" })));
  await settle();
  usage.refresh();
  assert.equal(sent[4].req.cursor, null);
});

test("a stale answer is dropped; a failed check shows no values", async () => {
  const { view, sent, bridge } = harness();
  const usage = createDailyUsageController(view, bridge, DAY);
  usage.setPool(POOL);
  usage.setActive(true);
  // The day changes while the first load is pending: the new day's first page is asked.
  view.dayField = "2024-03-01";
  usage.refresh();
  assert.equal(sent[1].req.day, "2024-03-01");
  sent[0].resolve(ok(poolBody()));
  await settle();
  assert.equal(view.drawn.status, USAGE_WORDS.loading);
  sent[1].resolve(ok(poolBody()));
  await settle();
  assert.equal(view.drawn.status, USAGE_WORDS.unavailable);
  assert.deepEqual(view.drawn.rows, []);
  assert.equal(view.drawn.totals, "");
  usage.refresh();
  sent[2].reject(new Error("hub down"));
  await settle();
  assert.equal(view.drawn.status, USAGE_WORDS.unavailable);
  // Inactive, then destroyed: nothing more is asked.
  usage.setActive(false);
  usage.refresh();
  usage.destroy();
  usage.setActive(true);
  assert.equal(sent.length, 3);
});

test("the app view asks for the app report and words its rows", async () => {
  const { view, sent, bridge } = harness();
  view.dayField = DAY;
  const apps = createDailyAppUsageController(view, bridge);
  apps.setActive(true);
  assert.equal(view.drawn.status, APP_USAGE_WORDS.noPool);
  apps.setPool(POOL);
  assert.deepEqual(sent[0].req, { poolId: POOL, day: DAY, cursor: null, report: "app" });
  assert.equal(view.drawn.status, "Loading daily app usage…");
  sent[0].resolve(ok(appBody()));
  await settle();
  assert.equal(view.drawn.status, APP_USAGE_WORDS.loaded);
  assert.equal(view.drawn.totals, "All app and unassigned work: 30 completion tokens · 0.000007 credits spent.");
  assert.deepEqual(view.drawn.rows.map((row) => row.name), ["Notes", "Unnamed device-reported app"]);
  assert.equal(view.drawn.rows[0].line, `5 completion tokens · 0.000001 credits spent · Device ID: ${NODE} · App token ID: ${APP_A}`);
  assert.match(view.drawn.page, /^Page 1: 2 of 2 device-reported apps\. .* Refresh day returns to the first page\.$/);
  apps.refreshCurrent();
  sent[1].resolve(ok(appBody({ byApp: [], totals: amounts("10", "2") }, { returnedApps: 0, totalApps: "0" })));
  await settle();
  assert.equal(view.drawn.status, APP_USAGE_WORDS.noRowsForDay);
});

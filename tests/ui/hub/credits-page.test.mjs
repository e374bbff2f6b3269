// The Credits section: the words of each credits answer, and the section on the page's real
// markup, read at start and every 30 s, keeping or clearing its rows as the answer says.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  NO_BALANCES_PRICED,
  NO_BALANCES_UNPRICED,
  NO_PRICES_LINE,
  creditsRefusalView,
  creditsView,
} from "../../../ui/modules/hub/credits.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const ELSEWHERE =
  "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";

const PRICED = Object.freeze({
  httpStatus: 200,
  body: {
    pricesPosted: true,
    pricedModels: 1,
    computeRatePosted: true,
    spentMicroCredits: 2_500_000,
    rowCount: 12,
    unitName: "pebble",
    balances: [
      { nodeId: "abcdef0123456789", accruedMicroCredits: 1_500_000, servingRuns: 1, computeJobs: 3, tokensAttributed: 420 },
    ],
  },
});

test("each credits answer gives its line, its rows or the sentence in their place", () => {
  const cases = [
    [
      PRICED,
      "prices posted for 1 model · compute rate posted · 2.500000 pebble spent by the pool · 12 ledger rows · a unit of account inside this pool, no currency",
      [{ name: "node abcdef01", line: "1.500000 pebble accrued · 1 serving run · 3 compute jobs · 420 tokens attributed" }],
      null,
    ],
    [
      { httpStatus: 200, body: { pricesPosted: true, pricedModels: 2, balances: [] } },
      "prices posted for 2 models · 0.000000 credit spent by the pool · 0 ledger rows · a unit of account inside this pool, no currency",
      [],
      NO_BALANCES_PRICED,
    ],
    [{ httpStatus: 200, body: {} }, NO_PRICES_LINE, [], NO_BALANCES_UNPRICED],
    [{ httpStatus: 503, body: { code: "ledger_down" } }, "credits: hub answered 503 (ledger_down)", null, null],
    [{ httpStatus: 404, body: null }, "credits: hub answered 404 (no ledger)", null, null],
  ];
  for (const [answer, line, rows, placeholder] of cases) {
    assert.deepEqual(creditsView(answer), { line, rows, placeholder });
  }
  assert.deepEqual(creditsRefusalView(ELSEWHERE, "There."), { line: "There.", rows: [], placeholder: null });
  assert.deepEqual(creditsRefusalView("the hub at https://h/ is unreachable: x", "There."), {
    line: "credits: the hub at https://h/ is unreachable: x",
    rows: null,
    placeholder: null,
  });
});

test("the Credits section reads at start and every 30 s; a failure keeps the rows, the joined refusal clears them", async () => {
  const { started, clock, named, text, byId, table } = startOnMarkup({ hub_credits: PRICED });
  await started.settled;
  await clock.flush();
  assert.equal(named("hub_credits").length, 1);
  const rows = () => byId("credits-rows").children.map((row) => row.textContent);
  assert.deepEqual(rows(), ["node abcdef011.500000 pebble accrued · 1 serving run · 3 compute jobs · 420 tokens attributed"]);
  assert.deepEqual(started.credits.lastCredits(), PRICED.body);

  table.hub_credits = new Error("the hub at https://h/ is unreachable: refused");
  await clock.advance(29_999);
  assert.equal(named("hub_credits").length, 1);
  await clock.advance(1);
  assert.equal(named("hub_credits").length, 2);
  assert.equal(text("credits-sub"), "credits: the hub at https://h/ is unreachable: refused");
  assert.equal(rows().length, 1, "the rows are left as they were");

  table.hub_credits = new Error(ELSEWHERE);
  await clock.advance(30_000);
  assert.equal(
    text("credits-sub"),
    "This view lives on the machine that started your pool. Open Wendlefax there to see it.",
  );
  assert.deepEqual(rows(), []);
});

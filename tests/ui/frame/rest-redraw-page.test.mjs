// The page at rest: its periodic reads come back with the same answers, and a redraw of the
// same reading leaves the page as it is — the same nodes in place, the focus where the person
// left it — while a changed reading replaces only what changed. The Credits section, read
// every 30 s, keeps its rows and its daily usage card filled through each reload.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startOnMarkup } from "../support/page-harness.mjs";

const POOL = "0b9f8e36-5d0c-4f7e-9a51-2a7c3f1e6d40";
const NODE = "6f1c2b3a-9d8e-4f70-8a1b-2c3d4e5f6a7b";
const OTHER = "7c2e9a41-3b5d-4f86-9e0a-1d2c3b4a5f60";
const BOT = "b07a11ce-2f3e-4d5c-8b6a-7c8d9e0f1a2b";
const GROUP = "849585a6-791a-452a-8c74-bb39635b0dad";

const HEALTH = {
  askedUrl: "https://localhost:7443/",
  body: { status: "ready", migrationHead: "0031" },
  caSha256: `sha256:${"ab".repeat(32)}`,
  httpStatus: 200,
  hubUrl: "https://studio.local:7443/",
  poolId: POOL,
};

function balance(nodeId, accruedMicroCredits) {
  return { nodeId, accruedMicroCredits, servingRuns: 1, computeJobs: 2, tokensAttributed: 30 };
}

function credits(balances) {
  return {
    httpStatus: 200,
    body: { pricesPosted: true, pricedModels: 1, spentMicroCredits: 2_500_000, rowCount: 4, balances },
  };
}

// One page of the pool's daily usage: one key a row, each with `tokens[i]` completion tokens.
function usage(day, tokens) {
  const amounts = (t, m) => ({ completionTokens: String(t), spentMicroCredits: String(m) });
  const total = tokens.reduce((sum, t) => sum + t, 0);
  const end = new Date(Date.parse(`${day}T00:00:00.000Z`) + 86_400_000).toISOString();
  return {
    httpStatus: 200,
    body: {
      schemaVersion: "zelph.operator-pool-daily-usage/1", poolId: POOL, day,
      generatedAt: `${day}T00:00:00.000Z`,
      window: { start: `${day}T00:00:00.000Z`, end, timeZone: "UTC", endExclusive: true },
      unitName: null, configVersion: null, pricesPosted: false,
      totals: amounts(total, 0), unassigned: amounts(0, 0),
      byServiceKey: tokens.map((t, at) => ({
        ...amounts(t, 0), keyId: `${String(at + 1).padStart(8, "0")}-0000-4000-8000-000000000000`,
        name: `key ${at + 1}`, revokedAt: null,
      })),
      page: {
        limit: 50, returnedKeys: tokens.length, totalKeys: String(tokens.length), omittedKeys: "0",
        omitted: amounts(0, 0), nextCursor: null,
      },
      labels: { usage: "U.", pagination: "P.", appAttribution: "A." },
    },
  };
}

// A joined machine whose hub serves every timed list with something in it.
function restingAnswers() {
  return {
    hub_health: HEALTH,
    control_status: { status: "ok", nodeId: NODE, receipts: [] },
    hub_credits: credits([balance(NODE, 1_500_000), balance(OTHER, 500_000)]),
    hub_daily_usage: (request) => (request.report === "app" ? new Error("not served") : usage(request.day, [4, 6])),
    hub_node_roster: {
      httpStatus: 200,
      body: {
        nodes: [
          { id: NODE, trustState: "admitted", live: true, working: true, capabilities: { os: "linux" } },
          { id: OTHER, trustState: "admitted", live: false, capabilities: { os: "macos" } },
        ],
      },
    },
    hub_models: {
      httpStatus: 200,
      body: { models: [{ digest: `sha256:${"1".repeat(64)}`, name: "tiny" }, { digest: `sha256:${"2".repeat(64)}`, name: "small" }] },
    },
    hub_model_catalog: { httpStatus: 200, body: { entries: [] } },
    hub_job_groups: { httpStatus: 200, body: { groups: [{ groupId: GROUP, workloadName: "w", shardCount: 2, acceptedShards: 1, phase: "running" }] } },
    bots_list: { status: "ok", bots: [{ botId: BOT, name: "Ada", hostedHere: true, dailyCompletionTokenBudget: 100 }] },
    messages_threads: { status: "ok", threads: [] },
    memberships_list: { memberships: [] },
  };
}

// Every element of the document, in order.
function everyElement(doc) {
  const out = [];
  const walk = (node) => {
    for (const child of node.childNodes) {
      if (child.nodeType !== 1) continue;
      out.push(child);
      walk(child);
    }
  };
  walk(doc.documentElement);
  return out;
}

// Whether a node still hangs in the document.
function connected(doc, node) {
  let at = node;
  while (at.parentElement) at = at.parentElement;
  return at === doc.documentElement;
}

async function settledPage(answers) {
  const page = startOnMarkup(answers);
  await page.started.settled;
  await page.openSection("credits");
  // A minute of readings, so that every timed list has drawn at least twice.
  await page.clock.advance(60_000);
  return page;
}

test("a minute of the same readings leaves every node of the page in place, and the focus", async () => {
  const page = await settledPage(restingAnswers());
  const { doc, byId, clock } = page;
  // The person is in the middle of a list: a bot's budget field and a model row hold focus
  // in turn, each in a list its read redraws.
  const field = byId("bots-rows").querySelector("input");
  const modelRow = byId("model-rows").children[0];
  const creditRow = byId("credits-rows").children[1];
  assert.ok(field && modelRow && creditRow, "the lists are drawn");
  field.value = "250";
  field.focus();
  const before = everyElement(doc);
  const words = doc.documentElement.textContent;
  await clock.advance(60_000);
  assert.equal(doc.activeElement, field);
  assert.ok(connected(doc, field), "the focused field is still on the page");
  assert.equal(field.value, "250", "a budget being typed is kept");
  modelRow.focus();
  await clock.advance(60_000);
  assert.equal(doc.activeElement, modelRow);
  assert.ok(connected(doc, modelRow));
  const after = everyElement(doc);
  const replaced = before.filter((node) => !after.includes(node));
  assert.deepEqual(replaced.map((node) => node.id || node.className || node.tagName), [], "no node was replaced");
  assert.equal(after.length, before.length);
  assert.equal(doc.documentElement.textContent, words);
  assert.ok(connected(doc, creditRow));
  page.started.stopTimers();
});

test("a changed reading replaces only the rows that changed", async () => {
  const answers = restingAnswers();
  const page = await settledPage(answers);
  const { byId, clock, table } = page;
  const cases = [
    // [list, the change to the answers, the rows that must stay the same nodes]
    ["credits-rows", () => {
      table.hub_credits = credits([balance(NODE, 1_500_000), balance(OTHER, 900_000)]);
    }, [0]],
    ["credits-daily-rows", () => {
      table.hub_daily_usage = (request) => (request.report === "app" ? new Error("not served") : usage(request.day, [4, 7]));
    }, [0]],
    ["model-rows", () => {
      table.hub_models = {
        httpStatus: 200,
        body: { models: [{ digest: `sha256:${"1".repeat(64)}`, name: "tiny" }, { digest: `sha256:${"3".repeat(64)}`, name: "large" }] },
      };
    }, [0]],
  ];
  for (const [list, change, kept] of cases) {
    const before = byId(list).children.slice();
    const wordsBefore = before.map((row) => row.textContent);
    change();
    await clock.advance(30_000);
    const after = byId(list).children;
    assert.equal(after.length, before.length, list);
    for (let at = 0; at < after.length; at += 1) {
      if (kept.includes(at)) assert.equal(after[at], before[at], `${list} row ${at} is the same node`);
      else {
        assert.notEqual(after[at], before[at], `${list} row ${at} is drawn anew`);
        assert.notEqual(after[at].textContent, wordsBefore[at], `${list} row ${at} shows the new reading`);
      }
    }
  }
  page.started.stopTimers();
});

test("the Credits reading every 30 s never empties the daily usage card nor says it is loading", async () => {
  const answers = restingAnswers();
  let release = null;
  const page = await settledPage(answers);
  const { byId, clock, text, table, named } = page;
  const status = text("credits-daily-status");
  assert.equal(status, "Daily usage loaded. Completion tokens and settled credit spend are separate readings.");
  const rows = byId("credits-daily-rows").children.slice();
  assert.equal(rows.length, 2);
  // The reread answers late: while it is under way the card shows what it showed.
  table.hub_daily_usage = (request) =>
    request.report === "app"
      ? new Error("not served")
      : new Promise((resolve) => {
        release = () => resolve(usage(request.day, [4, 6]));
      });
  const reads = named("hub_daily_usage").length;
  await clock.advance(30_000);
  assert.ok(named("hub_daily_usage").length > reads, "the page was read again");
  assert.equal(text("credits-daily-status"), status);
  assert.deepEqual(byId("credits-daily-rows").children, rows);
  assert.equal(byId("credits-daily").getAttribute("aria-busy"), "false");
  release();
  await clock.flush();
  assert.deepEqual(byId("credits-daily-rows").children, rows, "the same answer draws nothing");
  // A rejected reread says so and shows no values, as a load does.
  table.hub_daily_usage = () => new Error("hub down");
  await clock.advance(30_000);
  assert.equal(text("credits-daily-status"), "Daily usage unavailable. No daily values are shown; try Refresh day.");
  assert.equal(byId("credits-daily-rows").children.length, 0);
  page.started.stopTimers();
});

test("a page the person turns while a reread is under way wins over the reread", async () => {
  const answers = restingAnswers();
  const page = await settledPage(answers);
  const { byId, clock, text, table, named } = page;
  let late = null;
  table.hub_daily_usage = (request) =>
    request.report === "app"
      ? new Error("not served")
      : new Promise((resolve) => {
        late = () => resolve(usage(request.day, [9, 9]));
      });
  await clock.advance(30_000);
  const reread = late;
  // The day changes while the reread waits: the new day loads, the reread's answer is dropped.
  table.hub_daily_usage = (request) => (request.report === "app" ? new Error("not served") : usage(request.day, [1]));
  byId("credits-daily-day").value = "2024-12-31";
  byId("credits-daily-day").dispatch("change");
  await clock.flush();
  reread();
  await clock.flush();
  const last = named("hub_daily_usage").filter((call) => call.payload.report === undefined).at(-1);
  assert.equal(last.payload.day, "2024-12-31");
  assert.match(text("credits-daily-totals"), /^Pool total: 1 completion tokens/);
  assert.equal(byId("credits-daily-rows").children.length, 1);
  page.started.stopTimers();
});

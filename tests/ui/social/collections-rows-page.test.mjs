// What follows each collections reading on the started page: the knowledge rows and their
// line in the models view, the Telegram bridge's row in the connected apps card with its
// Revoke, the bridge's state line and the tool door, drawn again even when no status arrives.

import { test } from "node:test";
import assert from "node:assert/strict";

import { knowledgeLine, knowledgeRow } from "../../../ui/modules/social/teach.js";
import { bridgeAppsRow } from "../../../ui/modules/social/telegram-bridge.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const NODE = "3f6c2a10-7b4e-4d8a-9c1e-5a2b7d9e0f14";
const BOT = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

const MANUALS = {
  collectionId: "c1", name: "Manuals", state: "ready", dimensions: 768,
  sources: [{ chunkCount: 10 }, { chunkCount: 5, state: "failed" }],
};

function status(extra = {}) {
  return {
    status: "ok",
    nodeId: NODE,
    bridges: {
      telegram: { connected: true, botId: BOT, botName: "Helper", connectedAt: "2026-03-01T09:05:00Z", paired: [], live: { polling: true } },
    },
    tools: { config: { valid: true }, offers: [], grants: [], inFlight: [], deviceLabel: "kitchen", labelDeclared: true },
    ...extra,
  };
}

test("knowledge rows and their line", () => {
  assert.deepEqual(knowledgeRow(MANUALS), {
    name: "Manuals",
    line: "2 documents · 15 chunks · 768 wide · ready",
    chip: "knowledge · 2 sources · answers with it in chat",
    lit: true,
  });
  assert.deepEqual(knowledgeRow({ collectionId: "c2", sources: [{}] }), {
    name: "c2", line: "1 document · 0 chunks · ? wide · ?", chip: "knowledge · 1 source · answers with it in chat", lit: false,
  });
  assert.equal(knowledgeRow({}).name, "collection");
  assert.equal(knowledgeLine([], "teach_off: turn Teach on"),
    "knowledge · the daemon could not list collections: teach_off: turn Teach on");
  assert.equal(knowledgeLine([], null), "knowledge · none yet — teach your pool with a sealed document under Depth › Teach");
  assert.equal(knowledgeLine([MANUALS], null),
    "knowledge · 1 collection · listed beside the models, never among them — a chat answers WITH one and cites its passages");
});

test("the Apps card's bridge row shows only while the bridge is connected", () => {
  assert.equal(bridgeAppsRow(status()),
    "bridge: Telegram → Helper (door telegram, unverified) · since 2026-03-01T09:05:00Z ");
  assert.equal(bridgeAppsRow({ bridges: { telegram: { connected: true } } }),
    "bridge: Telegram → ? (door telegram, unverified) · since ? ");
  for (const telegram of [undefined, { connected: false }, { connected: true, disconnecting: true }]) {
    assert.equal(bridgeAppsRow({ bridges: { telegram } }), null);
  }
  assert.equal(bridgeAppsRow(null), null);
});

test("the page draws the knowledge rows and the bridge row, and Revoke disconnects the bridge", async () => {
  const page = startOnMarkup({
    control_status: status(),
    collections_list: { status: "ok", collections: [MANUALS] },
    control_consume_pool: { nodes: [] },
    bridge_telegram_disconnect: { status: "ok", note: "disconnecting — the token is removed on the next beat" },
  });
  await page.clock.flush();
  assert.deepEqual(page.rows("knowledge-rows"), ["Manuals2 documents · 15 chunks · 768 wide · readyknowledge · 2 sources · answers with it in chat"]);
  assert.equal(page.byId("knowledge-rows").children[0].children[0].className, "node-light node-light-live");
  assert.match(page.text("knowledge-line"), /^knowledge · 1 collection · listed beside the models/);

  const row = page.byId("app-connections-list").children.find((item) => item.textContent.startsWith("bridge: Telegram"));
  assert.ok(row, page.rows("app-connections-list").join("\n"));
  assert.equal(row.textContent, "bridge: Telegram → Helper (door telegram, unverified) · since 2026-03-01T09:05:00Z Revoke");
  const statusReads = page.named("control_status").length;
  row.querySelector("button").click();
  await page.clock.flush();
  assert.equal(page.named("bridge_telegram_disconnect").length, 1);
  assert.equal(page.text("app-connections-outcome"), "disconnecting — the token is removed on the next beat");
  assert.equal(page.text("bridge-outcome"), "disconnecting — the token is removed on the next beat");
  assert.ok(page.named("control_status").length > statusReads);

  // Once the status says the bridge is gone, the row goes.
  page.table.control_status = status({ bridges: {} });
  await page.clock.advance(3_000);
  assert.equal(page.rows("app-connections-list").some((words) => words.startsWith("bridge:")), false);
});

test("each collections reading draws the bridge line, the tool door and the knowledge again", async () => {
  const page = startOnMarkup({
    control_status: status(),
    collections_list: { status: "refused", code: "teach_off", cause: "turn Teach on" },
    control_consume_pool: { nodes: [] },
  });
  await page.clock.flush();
  assert.equal(page.text("knowledge-line"), "knowledge · the daemon could not list collections: teach_off: turn Teach on");
  // From now on no status answer arrives, so only the collections readings draw.
  page.table.control_status = () => new Promise(() => {});
  page.table.collections_list = { status: "ok", collections: [] };
  page.byId("bridge-state").textContent = "stale";
  page.byId("tools-door").textContent = "stale";
  page.byId("tools-machine").textContent = "stale";
  await page.clock.advance(15_000);
  assert.match(page.text("bridge-state"), /^connected · polling · Helper/);
  assert.equal(page.text("tools-door"), "open · 0 offered · 0 granted · 0 running");
  assert.equal(page.text("tools-machine"), "kitchen");
  assert.equal(page.text("knowledge-line"), "knowledge · none yet — teach your pool with a sealed document under Depth › Teach");
});

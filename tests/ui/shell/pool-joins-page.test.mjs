// Joining and creating a pool on the real markup: after the act, the page reads the hub's
// health and the roster again (and, after a creation, the personal pool record), so the pool
// pill and the Network card follow the new pool without waiting for their next read.

import { test } from "node:test";
import assert from "node:assert/strict";

import { drain, startOnMarkup } from "../support/page-harness.mjs";

const JOINED = { status: "joined", nodeId: "3f6c2a10-7b4e", poolId: "6d1f4b2e-8a3c", controlPlaneUrl: "https://h" };
const CREATED = { poolCreated: true, activated: true, record: { controlPlaneUrl: "https://127.0.0.1:9443" } };

const READS = ["hub_health", "hub_node_roster", "hub_pool_record"];

function counts(page) {
  return Object.fromEntries(READS.map((command) => [command, page.named(command).length]));
}

test("a join or a creation reads the hub's health and the roster again", async () => {
  const cases = [
    { name: "a join answered", answers: { join_pool: JOINED }, press: ["join-button"], act: "join_pool", more: { hub_health: 1, hub_node_roster: 1, hub_pool_record: 0 } },
    { name: "a join refused", answers: { join_pool: new Error("join_code_expired") }, press: ["join-button"], act: "join_pool", more: { hub_health: 1, hub_node_roster: 1, hub_pool_record: 0 } },
    { name: "a creation answered", answers: { app_pool_create: CREATED }, press: ["create-pool-button", "create-pool-confirm-button"], act: "app_pool_create", more: { hub_health: 1, hub_node_roster: 1, hub_pool_record: 1 } },
    { name: "a creation refused", answers: { app_pool_create: new Error("pool_ceremony_busy") }, press: ["create-pool-button", "create-pool-confirm-button"], act: "app_pool_create", more: { hub_health: 0, hub_node_roster: 0, hub_pool_record: 0 } },
  ];
  for (const { name, answers, press, act, more } of cases) {
    const page = startOnMarkup({ hub_health: { httpStatus: 200, body: { status: "ok" } }, ...answers });
    await page.started.settled;
    await drain();
    const before = counts(page);
    for (const id of press) await page.press(id);
    await drain();
    await page.clock.flush();
    assert.equal(page.named(act).length, 1, name);
    const after = counts(page);
    assert.deepEqual(
      Object.fromEntries(READS.map((command) => [command, after[command] - before[command]])),
      more,
      name,
    );
    // The reads follow the act's answer, not the other way round.
    const acted = page.calls.findIndex((call) => call.command === act);
    for (const command of READS) {
      if (more[command] > 0) assert.ok(page.calls.findLastIndex((call) => call.command === command) > acted, `${name}: ${command}`);
    }
  }
});

// The availability subscriptions: which pools the page follows as the memberships list
// changes, and what it asks the native side for each change.

import { test } from "node:test";
import assert from "node:assert/strict";

import { followedPools, subscriptionChanges } from "../../../ui/modules/memberships/pool-availability.js";
import { createPoolAvailabilityView } from "../../../ui/modules/memberships/pool-availability-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

test("the followed pools follow the memberships list", () => {
  const wanted = followedPools([{ id: "guest-1" }, { id: "public" }, { id: "guest-1" }, {}]);
  assert.deepEqual(wanted, ["home", "guest-1", "public"]);
  assert.deepEqual(subscriptionChanges(["home", "guest-2"], wanted), {
    subscribe: ["guest-1", "public"],
    unsubscribe: ["guest-2"],
  });
});

test("the view subscribes new pools, unsubscribes gone ones and retries a refused one with the next list", async () => {
  const calls = [];
  const refused = [];
  const forgotten = [];
  let refuseGuest = true;
  const view = createPoolAvailabilityView({
    invoke: async (command, args) => {
      calls.push([command, args.id]);
      if (command === "pool_availability_subscribe" && args.id === "guest-2" && refuseGuest) {
        throw "no such membership";
      }
      return { status: "subscribed" };
    },
    onRefused: (id, words) => refused.push([id, words]),
    onForgotten: (id) => forgotten.push(id),
  });
  await view.follow([{ id: "guest-1" }, { id: "guest-2" }]);
  refuseGuest = false;
  await view.follow([{ id: "guest-2" }]);
  await view.follow([]);
  assert.deepEqual(calls, [
    ["pool_availability_subscribe", "home"],
    ["pool_availability_subscribe", "guest-1"],
    ["pool_availability_subscribe", "guest-2"],
    ["pool_availability_unsubscribe", "guest-1"],
    ["pool_availability_subscribe", "guest-2"],
    ["pool_availability_unsubscribe", "guest-2"],
  ]);
  assert.deepEqual(refused, [["guest-2", "no such membership"]]);
  assert.deepEqual(forgotten, ["guest-1", "guest-2"]);
});

test("without a way to listen the view subscribes nothing", async () => {
  const calls = [];
  const view = createPoolAvailabilityView({
    invoke: async (command) => calls.push(command),
    canListen: () => false,
  });
  await view.follow([{ id: "guest-1" }]);
  assert.deepEqual(calls, []);
});

test("on the page, with the shell's asynchronous listen, each pool is subscribed once and its readings reach the strip", async () => {
  const listened = [];
  let deliver = null;
  const page = startOnMarkup(
    {
      memberships_list: { memberships: [{ id: "guest-1", label: "Friends", citizenship: "guest", reachable: true }] },
      pool_availability_subscribe: ({ id }) => ({ event: "pool-availability", membershipId: id, status: "subscribed" }),
    },
    {
      canListen: () => true,
      // The shell answers a listen with a promise of the function that stops listening.
      listen: (event, handler) => {
        listened.push(event);
        if (event === "pool-availability") deliver = handler;
        return Promise.resolve(() => {});
      },
    },
  );
  await page.started.settled;
  await page.clock.flush();
  assert.equal(listened.filter((event) => event === "pool-availability").length, 1, "one listener: the strip's");
  const subscribed = page.named("pool_availability_subscribe").map((call) => call.payload.id);
  assert.deepEqual([...subscribed].sort(), ["guest-1", "home"]);
  assert.equal(page.started.poolsStrip.reading("home"), null);
  deliver({ membershipId: "home", at: "2025-01-01T00:00:00Z", body: { idleCores: 6 }, error: null });
  assert.deepEqual(page.started.poolsStrip.reading("home").body, { idleCores: 6 });
});

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  followedPools,
  keepFollowed,
  readAvailability,
  recordAvailability,
  subscriptionChanges,
} from "../../../ui/modules/memberships/pool-availability.js";
import { createPoolAvailabilityView } from "../../../ui/modules/memberships/pool-availability-view.js";

const event = (membershipId, at, body, error = null) => ({ at, body, error, membershipId });

test("the latest reading of each pool is kept; an older one changes nothing", () => {
  let readings = new Map();
  readings = recordAvailability(readings, event("home", "2026-01-01T00:00:05Z", { gpus: 1 }));
  readings = recordAvailability(readings, event("guest-1", "2026-01-01T00:00:06Z", null, "no such membership"));
  readings = recordAvailability(readings, event("home", "2026-01-01T00:00:04Z", { gpus: 9 }));
  readings = recordAvailability(readings, { membershipId: "home" });
  assert.deepEqual(readings.get("home").body, { gpus: 1 });
  assert.equal(readings.get("guest-1").error, "no such membership");
  assert.equal(readAvailability("nope"), null);
  assert.deepEqual([...keepFollowed(readings, ["home"]).keys()], ["home"]);
});

test("the followed pools follow the memberships list", () => {
  const wanted = followedPools([{ id: "guest-1" }, { id: "public" }, { id: "guest-1" }, {}]);
  assert.deepEqual(wanted, ["home", "guest-1", "public"]);
  assert.deepEqual(subscriptionChanges(["home", "guest-2"], wanted), {
    subscribe: ["guest-1", "public"],
    unsubscribe: ["guest-2"],
  });
});

test("the view subscribes, keeps the events of followed pools in order and unsubscribes", async () => {
  const calls = [];
  let handler = null;
  const seen = [];
  const view = createPoolAvailabilityView({
    invoke: async (command, args) => {
      calls.push([command, args.id]);
      return { status: "subscribed" };
    },
    listen: (name, fn) => {
      assert.equal(name, "pool-availability");
      handler = fn;
      return () => {
        handler = null;
      };
    },
    onReadings: (readings) => seen.push(new Map(readings)),
  });
  await view.follow([{ id: "guest-1" }]);
  handler(event("home", "2026-01-01T00:00:01Z", { cores: 4 }));
  handler(event("stranger", "2026-01-01T00:00:02Z", {}));
  handler(event("guest-1", "2026-01-01T00:00:03Z", null, "daemon_paused"));
  await view.follow([]);
  await view.stop();
  assert.deepEqual(calls, [
    ["pool_availability_subscribe", "home"],
    ["pool_availability_subscribe", "guest-1"],
    ["pool_availability_unsubscribe", "guest-1"],
    ["pool_availability_unsubscribe", "home"],
  ]);
  assert.equal(handler, null);
  assert.deepEqual([...seen[1].keys()], ["home"]);
  assert.deepEqual([...seen[2].keys()], ["home", "guest-1"]);
  assert.deepEqual([...view.readings().keys()], ["home"]);
});

test("without a way to listen the view subscribes nothing", async () => {
  const calls = [];
  const view = createPoolAvailabilityView({
    invoke: async (command) => calls.push(command),
    listen: () => () => {},
    canListen: () => false,
  });
  await view.follow([{ id: "guest-1" }]);
  assert.deepEqual(calls, []);
});

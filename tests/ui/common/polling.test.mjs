import { test } from "node:test";
import assert from "node:assert/strict";

import {
  FOLLOW_UP_DELAYS,
  PERIODS,
  createActionEpoch,
  createReading,
  createTimers,
  sameJson,
  startPeriodicReads,
} from "../../../ui/modules/common/polling.js";
import { createFakeClock, deferred } from "../support/fake-clock.mjs";

// A read whose answers the test hands out one by one, in whatever order it likes.
function scriptedRead() {
  const calls = [];
  const read = () => {
    const answer = deferred();
    calls.push(answer);
    return answer.promise;
  };
  return { read, calls };
}

test("status reads that answer out of order: the older answer is dropped", async () => {
  const events = [];
  const { read, calls } = scriptedRead();
  const status = createReading({
    read,
    isValid: (answer) => answer?.status === "ok",
    onBegin: () => events.push("begin"),
    onTaken: (answer, valid) => events.push(`taken ${answer.tag} ${valid}`),
    onRefused: (error) => events.push(`refused ${error}`),
    onSettled: ({ connected, becameConnected }) => events.push(`settled ${connected} ${becameConnected}`),
  });

  const first = status.refresh();
  const second = status.refresh();
  assert.equal(status.valid, false);
  calls[1].resolve({ status: "ok", tag: "newer" });
  assert.equal(await second, "taken");
  calls[0].resolve({ status: "ok", tag: "older" });
  assert.equal(await first, "stale");

  assert.equal(status.last.tag, "newer");
  assert.equal(status.valid, true);
  assert.equal(status.connected, true);
  assert.deepEqual(events, ["begin", "begin", "taken newer true", "settled true true"]);
});

test("a stale refusal is dropped and a current one keeps the last answer", async () => {
  const { read, calls } = scriptedRead();
  const refusals = [];
  const status = createReading({
    read,
    isValid: (answer) => answer?.status === "ok",
    onRefused: (error) => refusals.push(error),
  });

  const taken = status.refresh();
  calls[0].resolve({ status: "ok", tag: "first" });
  await taken;

  const slow = status.refresh();
  const fast = status.refresh();
  calls[2].reject("the daemon control socket is unreachable: timed out");
  assert.equal(await fast, "refused");
  calls[1].reject("older failure");
  assert.equal(await slow, "stale");

  assert.deepEqual(refusals, ["the daemon control socket is unreachable: timed out"]);
  assert.equal(status.last.tag, "first", "panels keep showing the last answer");
  assert.equal(status.connected, false);
  assert.equal(status.valid, false);
  assert.equal(status.settled, true);
});

test("reads that fail only after a later one began: the failure is taken until a later read settles", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const { read, calls } = scriptedRead();
  const events = [];
  const status = createReading({
    read,
    isValid: (answer) => answer?.status === "ok",
    onTaken: (answer) => events.push(`taken ${answer.tag}`),
    onRefused: (error) => events.push(`refused ${error}`),
  });
  timers.repeat(PERIODS.status, () => status.refresh());

  // Each read fails after 5 s, while the next one, begun 3 s after it, is still under way.
  await clock.advance(3_000);
  await clock.advance(3_000);
  assert.equal(calls.length, 2);
  calls[0].reject("Resource temporarily unavailable (os error 11)");
  await clock.flush();
  assert.equal(status.settled, true);
  assert.equal(status.connected, false);
  await clock.advance(3_000);
  calls[1].reject("Resource temporarily unavailable (os error 11)");
  await clock.flush();
  assert.deepEqual(events, [
    "refused Resource temporarily unavailable (os error 11)",
    "refused Resource temporarily unavailable (os error 11)",
  ]);

  // The daemon answers again: the newest read is taken, and a failure of an older read that
  // comes after it is dropped.
  await clock.advance(3_000);
  assert.equal(calls.length, 4);
  calls[3].resolve({ status: "ok", tag: "back" });
  await clock.flush();
  calls[2].reject("late failure");
  await clock.flush();
  assert.equal(events.at(-1), "taken back");
  assert.equal(status.connected, true);
  assert.equal(status.valid, true);
});

test("a failure of a read begun before a reset is dropped", async () => {
  const { read, calls } = scriptedRead();
  const refusals = [];
  const identity = createReading({ read, onRefused: (error) => refusals.push(error) });
  const before = identity.refresh();
  identity.reset();
  calls[0].reject("gone");
  assert.equal(await before, "stale");
  assert.deepEqual(refusals, []);
  assert.equal(identity.settled, false);
});

test("an answer that is not ok is taken but leaves the daemon not connected", async () => {
  const settled = [];
  const status = createReading({
    read: async () => ({ status: "refused", code: "not_ready" }),
    isValid: (answer) => answer?.status === "ok",
    onSettled: (state) => settled.push(state),
  });
  assert.equal(await status.refresh(), "taken");
  assert.equal(status.last.code, "not_ready");
  assert.equal(status.valid, false);
  assert.deepEqual(settled, [{ connected: false, becameConnected: false }]);
});

test("becameConnected is reported once, when the connection comes back", async () => {
  const answers = [{ status: "ok" }, { status: "ok" }, "down", { status: "ok" }];
  const settled = [];
  const status = createReading({
    read: () => {
      const next = answers.shift();
      return next === "down" ? Promise.reject(next) : Promise.resolve(next);
    },
    isValid: (answer) => answer?.status === "ok",
    onSettled: ({ becameConnected }) => settled.push(becameConnected),
  });
  for (let i = 0; i < 4; i += 1) await status.refresh();
  assert.deepEqual(settled, [true, false, false, true]);
});

test("a read that throws before it returns counts as a refusal", async () => {
  const status = createReading({
    read: () => {
      throw new Error("the shell's bridge is unavailable");
    },
  });
  assert.equal(await status.refresh(), "refused");
  assert.equal(status.settled, true);
});

test("reset forgets the reading and drops the read under way", async () => {
  const { read, calls } = scriptedRead();
  const identity = createReading({ read });
  const before = identity.refresh();
  identity.reset();
  calls[0].resolve({ platform: "Linux machine" });
  assert.equal(await before, "stale");
  assert.equal(identity.last, null);
  assert.equal(identity.valid, false);
});

test("idle waits for the read under way and for any begun meanwhile, so valid tells of an answer", async () => {
  const { read, calls } = scriptedRead();
  const status = createReading({ read, isValid: (answer) => answer?.status === "ok" });
  const first = status.refresh();
  calls[0].resolve({ status: "ok", n: 1 });
  await first;
  await status.idle();
  assert.equal(status.valid, true, "nothing under way: idle answers at once");

  // A poll begins: the reading is not valid until it answers, and idle waits for it.
  const poll = status.refresh();
  let idled = false;
  const waiting = status.idle().then(() => {
    idled = true;
  });
  assert.equal(status.valid, false);
  // A newer read begins while idle waits; the overtaken answer settles nothing.
  const newer = status.refresh();
  calls[1].resolve({ status: "ok", n: 2 });
  assert.equal(await poll, "stale");
  await Promise.resolve();
  assert.equal(idled, false, "idle ended while a newer read was still under way");
  calls[2].resolve({ status: "ok", n: 3 });
  assert.equal(await newer, "taken");
  await waiting;
  assert.equal(status.valid, true);
  assert.equal(status.last.n, 3);

  // A read that fails still ends the wait.
  const failing = status.refresh();
  const afterFailure = status.idle();
  calls[3].reject("the daemon control socket is unreachable: timed out");
  assert.equal(await failing, "refused");
  await afterFailure;
  assert.equal(status.valid, false);

  // A native side slower than the timer's period keeps a read under way at all times: the
  // wait ends after a few of them, with the reading as it stands.
  let pending = status.refresh();
  let ended = false;
  const bounded = status.idle().then(() => {
    ended = true;
  });
  let at = 4;
  for (; !ended && at < 20; at += 1) {
    const next = status.refresh();
    calls[at].reject("the daemon control socket is unreachable: timed out");
    await pending;
    await new Promise((resolve) => setImmediate(resolve));
    pending = next;
  }
  await bounded;
  assert.ok(at < 20, "idle waited while reads kept overlapping");
  calls[at].reject("the daemon control socket is unreachable: timed out");
  await pending;
  assert.equal(status.valid, false);
});

test("a status read slower than its period is overlapped; only the newer answer is taken", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const { read, calls } = scriptedRead();
  const taken = [];
  const status = createReading({ read, onTaken: (answer) => taken.push(answer.n) });
  timers.repeat(PERIODS.status, () => status.refresh());

  await clock.advance(3_000);
  await clock.advance(3_000);
  assert.equal(calls.length, 2, "the timer did not wait for the first answer");
  calls[1].resolve({ n: 2 });
  calls[0].resolve({ n: 1 });
  await clock.flush();
  assert.deepEqual(taken, [2]);
});

test("an exclusive repeating read skips while its previous read runs", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const { read, calls } = scriptedRead();
  timers.repeat(PERIODS.playback, read, { exclusive: true });

  await clock.advance(3_000);
  assert.equal(calls.length, 1);
  calls[0].resolve("playing");
  await clock.advance(1_000);
  assert.equal(calls.length, 2);
});

test("a skipped repeating read sends nothing while its panel is not shown", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  let poolsShown = false;
  let reads = 0;
  const stop = timers.repeat(PERIODS.guests, () => (reads += 1), { skip: () => !poolsShown });

  await clock.advance(30_000);
  assert.equal(reads, 0);
  poolsShown = true;
  await clock.advance(20_000);
  assert.equal(reads, 2);
  stop();
  await clock.advance(60_000);
  assert.equal(reads, 2);
});

test("a hub restart schedules exactly three readiness reads", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const at = [];
  timers.after(FOLLOW_UP_DELAYS.hubRestart, () => at.push(clock.now));
  await clock.advance(60_000);
  assert.deepEqual(at, [3_000, 8_000, 15_000]);
  assert.equal(clock.pending, 0);
});

test("cancelling follow-up reads stops those not yet fired", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  let reads = 0;
  const cancel = timers.after(FOLLOW_UP_DELAYS.bandwidthProbe, () => (reads += 1));
  await clock.advance(10_000);
  cancel();
  await clock.advance(10_000);
  assert.equal(reads, 1);
});

test("the nearby chain keeps one read at a time, each after the previous settled", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const { read, calls } = scriptedRead();
  const nearby = timers.chain(2_000, read, (settlement) => settlement.value?.live === true);

  nearby.kick();
  nearby.kick();
  await clock.advance(2_000);
  assert.equal(calls.length, 1);
  nearby.kick();
  await clock.advance(10_000);
  assert.equal(calls.length, 1, "nothing is scheduled while a read runs");

  calls[0].resolve({ live: true });
  await clock.flush();
  await clock.advance(1_999);
  assert.equal(calls.length, 1);
  await clock.advance(1);
  assert.equal(calls.length, 2);

  calls[1].resolve({ live: false });
  await clock.advance(10_000);
  assert.equal(calls.length, 2);
  assert.equal(nearby.active, false);
});

test("pollUntil ends when the reading is done", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const states = ["queued", "downloading", "verifying", "registered"];
  let reads = 0;
  const poll = timers.pollUntil(
    2_000,
    async () => states[reads++],
    (settlement) => (settlement.value === "registered" ? "done" : "continue"),
  );
  await clock.advance(60_000);
  assert.equal(await poll.finished, "done");
  assert.equal(reads, 4);
  assert.equal(clock.pending, 0);
});

test("a chat poll gives up after 30 consecutive failures, counting from the last success", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  let reads = 0;
  const poll = timers.pollUntil(
    2_000,
    async () => {
      reads += 1;
      if (reads === 10) return "partial";
      throw "the hub at https://hub.local is unreachable";
    },
    (settlement) => (settlement.status === "rejected" ? "failed" : "continue"),
    { maxFailures: 30, limit: 15 * 60_000 },
  );
  await clock.advance(10 * 60_000);
  assert.equal(await poll.finished, "gave-up");
  assert.equal(reads, 40);
});

test("a poll that never finishes times out at its limit", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  let reads = 0;
  const poll = timers.pollUntil(1_000, async () => (reads += 1), () => "continue", { limit: 30_000 });
  await clock.advance(60_000);
  assert.equal(await poll.finished, "timed-out");
  assert.equal(reads, 31);
});

test("stopping a poll cancels its next read", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  let reads = 0;
  const poll = timers.pollUntil(2_000, async () => (reads += 1), () => "continue");
  await clock.advance(4_000);
  poll.stop();
  await clock.advance(20_000);
  assert.equal(await poll.finished, "stopped");
  assert.equal(reads, 3);
});

test("periodic reads start by name with their periods, and a misspelt name is refused", async () => {
  const clock = createFakeClock();
  const timers = createTimers(clock.env);
  const counts = { status: 0, identity: 0, readiness: 0 };
  const stop = startPeriodicReads(timers, {
    status: () => (counts.status += 1),
    identity: () => (counts.identity += 1),
    readiness: () => (counts.readiness += 1),
  });
  await clock.advance(60_000);
  assert.deepEqual(counts, { status: 20, identity: 2, readiness: 2 });
  stop();
  assert.equal(clock.pending, 0);

  assert.throws(() => startPeriodicReads(timers, { stauts: () => {} }), /no period for the read stauts/);
  assert.throws(() => startPeriodicReads(timers, { toString: () => {} }), /no period/);
});

test("the action epoch: a continuation gives up when the epoch or its target moved", () => {
  const actions = createActionEpoch();
  const target = { policyTarget: { nodeId: "n1", poolId: "p1" }, nodeId: "n1", controlSocketPath: "/tmp/s" };
  const ticket = actions.capture(target);

  assert.equal(actions.holds(ticket, { nodeId: "n1", controlSocketPath: "/tmp/s", policyTarget: { poolId: "p1", nodeId: "n1" } }), true);
  assert.equal(actions.holds(ticket, { ...target, nodeId: "n2" }), false);

  // The captured identity is a copy: a reading changed in place still counts as moved.
  target.policyTarget.poolId = "p2";
  assert.equal(actions.holds(ticket, target), false);

  const fresh = actions.capture({ nodeId: "n1" });
  actions.advance();
  assert.equal(actions.holds(fresh, { nodeId: "n1" }), false);
  assert.equal(actions.holds(actions.capture(null), undefined), true);
});

test("sameJson compares JSON values whatever their key order", () => {
  const cases = [
    [{ a: 1, b: [1, { c: null }] }, { b: [1, { c: null }], a: 1 }, true],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [[1, 2], [2, 1], false],
    [[], {}, false],
    [{ a: "1" }, { a: 1 }, false],
    [null, {}, false],
    ["x", "x", true],
  ];
  for (const [a, b, expected] of cases) assert.equal(sameJson(a, b), expected, `${JSON.stringify(a)} ${JSON.stringify(b)}`);
});

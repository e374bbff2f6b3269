// The words of message threads, a read thread, the composer and the courier.

import assert from "node:assert/strict";
import test from "node:test";

import {
  courierView,
  courierWritePlan,
  courierWriteWords,
  NO_THREADS,
  PICK_AND_WRITE,
  readView,
  recipientChoices,
  SEALED_HERE,
  sendPlan,
  sendWords,
  threadRow,
  threadsLine,
  threadsOf,
} from "../../../ui/modules/social/messages.js";
import { counted, refusalWords, uuidFromBytes } from "../../../ui/modules/social/social.js";

const BOT = "0f3c2a91-7d4e-4b6a-9c1f-5e8d7a6b4c3d";
const THREAD = "5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const bots = [
  { botId: BOT, name: "Ada" },
  { botId: "11111111-2222-4333-8444-555555555555", name: "Old", revokedAt: "2026-01-01T00:00:00Z" },
  { botId: "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee" },
];

test("the thread list: an answer without threads is an empty list", () => {
  assert.deepEqual(threadsOf({ status: "ok" }), []);
  assert.deepEqual(threadsOf({ threads: "x" }), []);
  assert.equal(threadsLine([]), NO_THREADS);
  assert.equal(threadsLine([{}]), SEALED_HERE);
});

test("a thread row names its bot, its badges and its count", () => {
  const named = threadRow({ threadId: THREAD, participants: ["x", BOT], messages: 1 }, bots, null);
  assert.deepEqual(named, { threadId: THREAD, name: "Ada", mono: false, badges: [], count: "1 message", button: "Read" });
  const bridged = threadRow(
    { threadId: THREAD, participants: ["x"], messages: 3, bridge: "telegram", handles: ["door-a", "door-b"] },
    bots,
    THREAD,
  );
  assert.equal(bridged.name, "5a1b2c3d");
  assert.equal(bridged.mono, true);
  assert.deepEqual(bridged.badges, ["via Telegram", "agent · door-a, door-b"]);
  assert.equal(bridged.count, "3 messages");
  assert.equal(bridged.button, "Open");
});

test("a read thread: speakers, unopenable messages, routing lines and the count", () => {
  const view = readView({
    status: "ok",
    messages: [
      { direction: "out", text: "hello" },
      { direction: "out", text: "from the phone", deliveredVia: "telegram-bridge" },
      { direction: "in", unopenable: true, text: "ignored" },
      { direction: "in", text: "no", routing: { refusal: { code: "budget_spent" } } },
      { direction: "in", text: "yes", routing: { refusal: { code: "x", cause: "the bot is resting" } } },
    ],
  });
  assert.equal(view.error, null);
  assert.deepEqual(
    view.messages.map((m) => [m.speaker, m.text]),
    [
      ["you", "hello"],
      ["via Telegram", "from the phone"],
      ["pool", "this message did not open on this device"],
      ["pool", "no"],
      ["pool", "yes"],
    ],
  );
  assert.deepEqual(view.messages[3].routing, { text: "budget_spent", title: "budget_spent" });
  assert.deepEqual(view.messages[4].routing, { text: "the bot is resting", title: "" });
  assert.equal(view.outcome, "5 messages in the clear");
  assert.equal(readView({ status: "ok", messages: [{ text: "a" }] }).outcome, "1 message in the clear");
  assert.equal(readView({ status: "refused", code: "key_pending" }).error, "key_pending");
  assert.equal(readView({ status: "refused" }).error, "this thread could not be read");
});

test("the composer offers live bots and picks the thread", () => {
  assert.deepEqual(recipientChoices(bots), [
    { value: BOT, label: "Ada" },
    { value: "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee", label: "aaaaaaaa" },
  ]);
  assert.deepEqual(recipientChoices([]), [{ value: "", label: "no bots yet" }]);

  const threads = [
    { threadId: "t-bridged", participants: [BOT], bridge: "telegram" },
    { threadId: "t-plain", participants: [BOT] },
  ];
  const fresh = () => "new-id";
  assert.deepEqual(sendPlan({ recipient: BOT, text: "  hi  ", threads, newId: fresh }), {
    error: null,
    args: { threadId: "t-plain", recipientDeviceId: BOT, text: "hi" },
  });
  assert.equal(sendPlan({ recipient: BOT, text: "hi", threads: [threads[0]], newId: fresh }).args.threadId, "new-id");
  assert.equal(sendPlan({ recipient: "", text: "hi", threads, newId: fresh }).error, PICK_AND_WRITE);
  assert.equal(sendPlan({ recipient: BOT, text: " \n ", threads, newId: fresh }).error, PICK_AND_WRITE);
  assert.equal(sendWords({ status: "ok" }), "sealed on this machine and queued");
  assert.equal(sendWords({ status: "refused", code: "thread_bridged", cause: "a pairing writes here" }), "a pairing writes here");
  assert.equal(sendWords({ status: "refused" }), "refused");
});

test("new thread identifiers are version 4 uuids", () => {
  const id = uuidFromBytes(new Uint8Array(16).fill(0xff));
  assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
});

test("the courier's state and form", () => {
  assert.equal(courierView({ httpStatus: 404, body: {} }).state, "the hub did not answer for this pool");
  const on = courierView({
    httpStatus: 200,
    body: { budgetBytes: 3 * 1048576, usedBytes: 1048576, retentionSeconds: 7 * 3600 },
  });
  assert.deepEqual(on, { state: "on · 3 MiB", held: "1 MiB", retention: "7 hours", fields: { budget: "3", hours: "7" } });
  assert.equal(courierView({ httpStatus: 200, body: { courierDisabled: true } }).state, "off (budget 0)");
  assert.equal(courierView({ httpStatus: 200, body: {} }).fields.hours, "1");

  assert.deepEqual(courierWritePlan("1048576", "720").args, { budgetBytes: 1099511627776, retentionSeconds: 2592000 });
  assert.equal(courierWritePlan("-1", "5").error, "the courier budget is a whole number of MiB, 0 or more");
  assert.equal(courierWritePlan("", "5").error, "the courier budget is a whole number of MiB, 0 or more");
  assert.equal(courierWritePlan("0", "721").error, "the retention is 1 through 720 hours");
  assert.equal(courierWritePlan("0", "0").error, "the retention is 1 through 720 hours");
  // The budget reaches the command as a whole number of bytes within 1 TiB, or not at all.
  const bounds = [
    ["0", { budgetBytes: 0, retentionSeconds: 18000 }],
    ["1048576.4", { budgetBytes: 1099511627776, retentionSeconds: 18000 }],
    ["1048576.5", "the courier budget is 0 through 1 TiB"],
    ["1048577", "the courier budget is 0 through 1 TiB"],
    ["999999999999999", "the courier budget is 0 through 1 TiB"],
    ["1e300", "the courier budget is 0 through 1 TiB"],
  ];
  for (const [budget, want] of bounds) {
    const plan = courierWritePlan(budget, "5");
    if (typeof want === "string") assert.equal(plan.error, want, budget);
    else assert.deepEqual(plan.args, want, budget);
  }
  assert.equal(courierWriteWords({ httpStatus: 200, body: { courierDisabled: true } }),
    "the courier is off: a message to an unreachable device is refused by name");
  assert.equal(courierWriteWords({ httpStatus: 200, body: {} }), "posted");
  assert.equal(courierWriteWords({ httpStatus: 503 }), "the hub answered 503");
  assert.equal(courierWriteWords({}), "the hub answered nothing");
});

test("shared words", () => {
  assert.equal(counted(1, "bot"), "1 bot");
  assert.equal(counted(2, "bot"), "2 bots");
  assert.equal(refusalWords({ code: "c" }), "c");
  assert.equal(refusalWords(null, "fallback"), "fallback");
});

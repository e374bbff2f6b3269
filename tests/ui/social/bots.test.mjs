// The page's bots: what each kind of bots_list answer leaves in the one shared reading, who
// hears of a read, and the Bots section's words and form arguments.

import { test } from "node:test";
import assert from "node:assert/strict";
import {
  NO_BOTS,
  answerTokensValue,
  botStateLine,
  brainChoices,
  brainName,
  createBotArgs,
  createBotsReading,
} from "../../../ui/modules/social/bots.js";

const BOT = { botId: "b1", label: "Helper" };

test("the bots reading keeps an ok answer's bots and drops them on anything else", async () => {
  const cases = [
    { name: "ok", answer: { status: "ok", bots: [BOT] }, expected: [BOT] },
    { name: "refused", answer: { status: "error", bots: [BOT] }, expected: [] },
    { name: "malformed", answer: { status: "ok", bots: "b1" }, expected: [] },
    { name: "empty", answer: undefined, expected: [] },
    { name: "throws", error: new Error("socket closed"), expected: [] },
  ];
  for (const { name, answer, error, expected } of cases) {
    const asked = [];
    const reading = createBotsReading(async (command) => {
      asked.push(command);
      if (error) throw error;
      return answer;
    });
    assert.deepEqual(await reading.refresh(), expected, name);
    assert.deepEqual(reading.list(), expected, name);
    assert.deepEqual(asked, ["bots_list"], name);
  }
});

test("a failed read clears the bots an earlier read kept", async () => {
  let fail = false;
  const reading = createBotsReading(async () => {
    if (fail) throw new Error("daemon gone");
    return { status: "ok", bots: [BOT] };
  });
  assert.deepEqual(await reading.refresh(), [BOT]);
  fail = true;
  await reading.refresh();
  assert.deepEqual(reading.list(), []);
});

test("the reading's line follows its answer and every listener hears each kept read", async () => {
  const answers = [
    { answer: { status: "ok", bots: [BOT, { botId: "b2" }] }, line: "2 bots in this pool." },
    { answer: { status: "ok", bots: [] }, line: NO_BOTS },
    { answer: { status: "refused", cause: "the daemon is starting" }, line: "the daemon is starting" },
    { answer: { status: "refused" }, line: "the bots could not be read" },
    { error: new Error("socket closed"), line: "socket closed" },
  ];
  let next = 0;
  const reading = createBotsReading(async () => {
    const { answer, error } = answers[next];
    if (error) throw error;
    return answer;
  });
  const heard = [];
  reading.onChange((bots) => heard.push(["first", bots.length]));
  reading.onChange((bots) => heard.push(["second", bots.length]));
  for (const { answer, line } of answers) {
    await reading.refresh();
    assert.equal(reading.line(), line);
    assert.deepEqual(reading.list(), answer?.status === "ok" ? answer.bots : []);
    const count = reading.list().length;
    assert.deepEqual(heard.splice(0), [["first", count], ["second", count]]);
    next += 1;
  }
});

test("of two overlapping reads only the newer one is kept and told", async () => {
  const pending = [];
  const reading = createBotsReading(() => new Promise((resolve) => pending.push(resolve)));
  let told = 0;
  reading.onChange(() => {
    told += 1;
  });
  const older = reading.refresh();
  const newer = reading.refresh();
  pending[1]({ status: "ok", bots: [BOT] });
  await newer;
  pending[0]({ status: "ok", bots: [] });
  await older;
  assert.deepEqual(reading.list(), [BOT]);
  assert.equal(told, 1);
});

test("a bot's state line: retired, no budget, or its brain and the tokens used today", () => {
  const models = [{ digest: "sha256:abcdef0123456789", name: "Small chat" }];
  const cases = [
    { bot: { revokedAt: "2026-01-01T00:00:00Z" }, line: "retired" },
    { bot: { dailyCompletionTokenBudget: 0 }, line: "the pool chooses · no budget posted — every ask refused" },
    {
      bot: {
        brainModelDigest: "sha256:abcdef0123456789",
        dailyCompletionTokenBudget: 20000,
        usage: { completionTokensToday: 1200, completionTokensInFlight: 300 },
      },
      line: "Small chat · 1,500 of 20,000 tokens today",
    },
    {
      bot: { brainModelDigest: "sha256:00112233445566778899", dailyCompletionTokenBudget: 5 },
      line: "001122334455 · 0 of 5 tokens today",
    },
  ];
  for (const { bot, line } of cases) assert.equal(botStateLine(bot, models, "en-US"), line);
  assert.equal(brainName(null), "the pool chooses");
});

test("the new-bot form's arguments are trimmed and clamped, and only chat models are brains", () => {
  assert.deepEqual(
    createBotArgs({ name: "  Ada ", persona: "kind", brain: "", budget: "-3", longest: "9999" }),
    { name: "Ada", persona: "kind", brainModelDigest: null, dailyCompletionTokenBudget: 0, maxAnswerTokens: 4096 },
  );
  for (const [text, value] of [["", 512], ["x", 512], ["0", 1], ["300.7", 300]]) {
    assert.equal(answerTokensValue(text), value, text);
  }
  assert.deepEqual(
    brainChoices([
      { digest: "sha256:aaaaaaaaaaaaaaaaaa", name: "Chat", kind: "chat" },
      { digest: "sha256:bbbbbbbbbbbbbbbbbb", name: "Embed", kind: "embedding" },
      { digest: "sha256:cccccccccccccccccc" },
      { name: "no digest" },
    ]),
    [
      { value: "sha256:aaaaaaaaaaaaaaaaaa", label: "Chat" },
      { value: "sha256:cccccccccccccccccc", label: "cccccccccccc" },
    ],
  );
});

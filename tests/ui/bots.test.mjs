// The page's bots reading: what each kind of bots_list answer leaves in the list.

import { test } from "node:test";
import assert from "node:assert/strict";
import { createBotsReading } from "../../ui/modules/bots.js";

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

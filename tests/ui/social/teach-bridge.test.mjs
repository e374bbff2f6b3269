// The Teach section's and the Bridges card's words: collection rows, the form's checks in
// order, the estimate, the bot token's shape, the bridge state line and the card's digest text.

import assert from "node:assert/strict";
import test from "node:test";

import {
  collectionRow,
  collectionsReading,
  machinesPhrase,
  teachEstimate,
  teachOutcome,
  teachProblem,
} from "../../../ui/modules/social/teach.js";
import {
  bridgeAppsRow,
  bridgeBotChoices,
  bridgeState,
  cardText,
  isTelegramToken,
  telegramCard,
} from "../../../ui/modules/social/telegram-bridge.js";

test("collection rows count documents, chunks, holders and failures", () => {
  const row = collectionRow({
    name: "Manuals",
    state: "ready",
    sources: [
      { chunkCount: 10, shards: [{ holders: [{ nodeId: "a" }, { nodeId: "b" }] }] },
      { chunkCount: 2, state: "failed", failureCause: "unreadable", shards: [{ holders: [{ nodeId: "a" }] }] },
    ],
  });
  assert.equal(row.line, "ready · 2 documents · 12 chunks · held on 2 machines · 1 failed (unreadable)");
  assert.equal(row.lit, true);
  assert.equal(row.useInChat, true);
  assert.equal(collectionRow({ state: "forgetting" }).forget, false);
  assert.deepEqual(collectionsReading({ status: "refused", code: "teach_off", cause: "turn Teach on" }), {
    collections: [],
    refusal: "teach_off: turn Teach on",
  });
});

test("the teaching form's checks go in order", () => {
  const full = { fileId: "f", documentName: "Doc", collectionId: "", collectionName: "New", machines: ["this laptop"] };
  assert.equal(teachProblem(full), null);
  assert.equal(teachProblem({ ...full, fileId: "" }), "choose a sealed document first");
  assert.equal(teachProblem({ ...full, documentName: "  " }), "name the document — that name is what the citations will show");
  assert.equal(teachProblem({ ...full, collectionName: " " }), "name the new collection, or pick an existing one to add to");
  assert.equal(teachProblem({ ...full, collectionName: "", collectionId: "c-1" }), null);
  assert.equal(teachProblem({ ...full, machines: [] }), "no machine teaches right now — turn Teach on under Consent rails › Doors first");
  assert.equal(machinesPhrase(["this laptop", "machine 1", "machine 2"]), "this laptop and 2 other machines with Teach on (machine 1, machine 2)");
  assert.match(teachEstimate(336000, 2, false), /^Estimated: about 200 s here .* no credit estimate yet: no compute rate is posted\.$/);
  assert.match(teachEstimate(10, 1, true), /^Estimated: about 5 s here/);
  assert.equal(teachOutcome({ status: "refused", code: "no_teacher" }).words, "the pool refused: no_teacher");
  assert.match(teachOutcome({ status: "ok", shardCount: 1, replicaCount: 2 }).words, /^teaching · 1 shard × 2 replicas · building — /);
});

test("bot tokens as BotFather issues them", () => {
  const tail = "AAbbCCddEEffGGhhIIjjKKllMMnnOOpp_-1";
  assert.ok(isTelegramToken(`  12345678:${tail} `));
  for (const bad of [`1234567:${tail}`, `12345678901:${tail}`, `12345678:${tail}x`, `12345678:${tail.slice(1)}.`, `12345678:${tail.slice(1)}:`]) {
    assert.equal(isTelegramToken(bad), false, bad);
  }
});

test("the bridge's state line and bot choice", () => {
  assert.equal(bridgeState({}).line, "not connected");
  assert.equal(bridgeState({ bridges: { telegram: { disconnecting: true } } }).mode, "none");
  const connected = bridgeState({
    bridges: { telegram: { connected: true, botId: "b", botName: "Ada", botUsername: "ada_bot", paired: [{}], tokenDigest: "ab12", custody: "keyring", live: { polling: true } } },
    tools: { botsWithGrants: [{ botId: "b", granted: 2, telegramOriginGranted: true }] },
  });
  assert.equal(connected.line, "connected · polling · Ada · @ada_bot · 1 paired · token ab12 in keyring · tools: 2 granted (Telegram origin granted)");
  // The token part always stands; a name or a value the status leaves out reads "?".
  const lines = [
    [{}, "connected · starting · ? · 0 paired · token ? in ? · tools: none granted"],
    [{ botName: "", tokenDigest: "ab12" }, "connected · starting · ? · 0 paired · token ab12 in ? · tools: none granted"],
    [{ botName: "Ada", custody: "keyring", live: { paused: "budget", lastError: "429" } },
      "paused (budget) · Ada · 0 paired · token ? in keyring · tools: none granted · last error: 429"],
  ];
  for (const [view, line] of lines) {
    assert.equal(bridgeState({ bridges: { telegram: { connected: true, ...view } } }).line, line);
  }
  assert.equal(bridgeAppsRow({ bridges: { telegram: { connected: true, botName: "", connectedAt: "2026-03-01" } } }),
    "bridge: Telegram → ? (door telegram, unverified) · since 2026-03-01 ");
  assert.deepEqual(bridgeBotChoices([{ botId: "x", name: "Away", hostedHere: false }]), [
    { value: "", label: "no bot on this machine yet — make one under Bots" },
  ]);
  const card = telegramCard("");
  assert.equal(card.heading, "Bridge this bot to Telegram?");
  const text = cardText(card);
  assert.ok(text.startsWith("Bridge this bot to Telegram? Messages through Telegram"));
  assert.ok(text.endsWith("I understand — connect it Not now"));
  assert.equal(/\s{2}/.test(text), false);
});

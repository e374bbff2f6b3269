// Social messaging on the page's real markup with a scripted native side: the periods of the
// threads, courier, bots and collections reads; a message sent into a new thread and read back
// into the answer log; teaching through the consent card only after the consent is recorded;
// the Telegram connect road; and the Social section hidden behind its caption.

import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import test from "node:test";

import { deferred } from "../support/fake-clock.mjs";
import { startOnMarkup } from "../support/page-harness.mjs";
import { cardText, telegramCard } from "../../../ui/modules/social/telegram-bridge.js";

const BOT = "0f3c2a91-7d4e-4b6a-9c1f-5e8d7a6b4c3d";
const FILE = "f1a2b3c4-0000-4000-8000-000000000001";
const TOKEN = "12345678:AAbbCCddEEffGGhhIIjjKKllMMnnOOpp_-1";

function socialAnswers(state) {
  return {
    control_status: { status: "ok", nodeId: "node-1" },
    bots_list: { status: "ok", bots: [{ botId: BOT, name: "Ada", hostedHere: true, dailyCompletionTokenBudget: 0 }] },
    messages_threads: () => ({ status: "ok", threads: state.threads }),
    messages_send: (payload) => {
      state.threads = [{ threadId: payload.threadId, participants: [BOT], messages: 2 }];
      state.sent = payload;
      return { status: "ok" };
    },
    messages_read: () => ({
      status: "ok",
      messages: [
        { direction: "out", text: state.sent?.text },
        { direction: "in", text: "Hello from Ada.", routing: { refusal: { code: "budget_spent" } } },
      ],
    }),
    messages_mark_read: { status: "ok" },
    messages_courier_read: { httpStatus: 200, body: { budgetBytes: 2097152, usedBytes: 0, retentionSeconds: 7200 } },
    hub_sealed_files: { httpStatus: 200, body: { files: [{ fileId: FILE, sizeBytes: 336000, state: "sealed" }] } },
    control_consume_pool: { status: "ok", nodes: [{ nodeId: "node-1", teaches: true }] },
    collections_list: () => ({ status: "ok", collections: state.collections }),
    teach_consent_accept: (payload) => {
      state.consent = payload;
      return { recorded: true, entries: 1 };
    },
    collections_teach: (payload) => {
      state.teach = payload;
      state.collections = [{ collectionId: "c-1", name: "Manuals", state: "ready", sources: [] }];
      return { status: "ok", shardCount: 1, replicaCount: 1, state: "building" };
    },
  };
}

test("the social reads come at start and on their periods", async () => {
  const state = { threads: [], collections: [] };
  const { started, clock, named, text, byId } = startOnMarkup(socialAnswers(state));
  await started.settled;
  await clock.flush();
  for (const command of ["messages_threads", "messages_courier_read", "bots_list", "collections_list"]) {
    assert.equal(named(command).length, 1, command);
  }
  assert.equal(text("messages-line"), "No conversations on this device yet.");
  assert.equal(text("bots-line"), "1 bot in this pool.");
  assert.equal(text("courier-state"), "on · 2 MiB");
  // The one bots read also fills the site keys' bot choice and the tool door's callers.
  const values = (id) => byId(id).children.map((option) => option.value);
  assert.deepEqual(values("site-key-bot"), [BOT]);
  assert.ok(values("tools-caller").includes(`bot:${BOT}`), values("tools-caller").join());
  await clock.advance(30_000);
  assert.equal(named("messages_threads").length, 4);
  assert.equal(named("collections_list").length, 3);
  assert.equal(named("bots_list").length, 2);
  assert.equal(named("messages_courier_read").length, 2);
  started.stopTimers();
});

test("of two thread reads answering out of order, the older list never draws over the newer", async () => {
  const state = { threads: [], collections: [] };
  const answers = socialAnswers(state);
  const { started, clock, rows, text, table } = startOnMarkup(answers);
  await started.settled;
  await clock.flush();
  const held = [];
  table.messages_threads = () => {
    const read = deferred();
    held.push(read);
    return read.promise;
  };
  const older = started.messages.refreshThreads();
  const newer = started.messages.refreshThreads();
  held[1].resolve({ status: "ok", threads: [{ threadId: BOT, participants: [BOT], messages: 3 }] });
  await newer;
  assert.equal(text("messages-line"), "Sealed on this machine before they leave it.");
  held[0].resolve({ status: "ok", threads: [] });
  await older;
  assert.equal(text("messages-line"), "Sealed on this machine before they leave it.", "the older list is dropped");
  assert.equal(rows("messages-threads").length, 1);
  started.stopTimers();
});

test("a message goes into a new thread and reads back into the answer log", async () => {
  const state = { threads: [], collections: [] };
  const { started, clock, named, byId, text, press } = startOnMarkup(socialAnswers(state));
  await started.settled;
  await clock.flush();
  assert.equal(byId("messages-recipient").value, BOT);

  byId("messages-text").value = "   ";
  await press("messages-send");
  assert.equal(text("messages-outcome"), "pick who this is for and write something");
  assert.equal(named("messages_send").length, 0);

  byId("messages-text").value = "  hello pool ";
  await press("messages-send");
  const sent = named("messages_send")[0].payload;
  assert.equal(sent.text, "hello pool");
  assert.equal(sent.recipientDeviceId, BOT);
  assert.match(sent.threadId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(text("messages-outcome"), "sealed on this machine and queued");
  assert.equal(byId("messages-text").value, "");
  assert.equal(text("messages-line"), "Sealed on this machine before they leave it.");

  const row = byId("messages-threads").children[0];
  assert.match(row.textContent, /^Ada2 messagesRead$/);
  row.querySelector("button").click();
  await clock.flush();
  assert.deepEqual(named("messages_read")[0].payload, { threadId: sent.threadId });
  assert.deepEqual(named("messages_mark_read")[0].payload, { threadId: sent.threadId });
  const log = byId("surface-answers").children.map((m) => m.textContent);
  assert.deepEqual(log, ["youhello pool", "poolHello from Ada.budget_spent"]);
  assert.equal(text("messages-outcome"), "2 messages in the clear");
  assert.match(byId("messages-threads").children[0].textContent, /Open$/);

  // The next message to the same bot goes into the same thread.
  byId("messages-text").value = "again";
  await press("messages-send");
  assert.equal(named("messages_send")[1].payload.threadId, sent.threadId);
  started.stopTimers();
});

test("teaching records the consent first and then teaches", async () => {
  const state = { threads: [], collections: [] };
  const { started, clock, named, byId, text, press } = startOnMarkup(socialAnswers(state));
  await started.settled;
  await clock.flush();
  assert.equal(text("teach-machines").startsWith("machines with Teach on: this "), true);

  await press("teach-start");
  assert.equal(text("teach-outcome"), "choose a sealed document first");
  byId("teach-file").value = FILE;
  byId("teach-document-name").value = " Handbook ";
  byId("teach-collection-name").value = "Manuals";
  await press("teach-start");
  assert.equal(byId("teach-card").hidden, false);
  assert.equal(text("teach-card-heading"), "Teach your pool with Handbook?");
  assert.equal(named("teach_consent_accept").length, 0);

  await press("teach-accept");
  assert.deepEqual(state.consent.sealedFileId, FILE);
  assert.equal(state.consent.collection, "Manuals");
  assert.match(state.consent.estimate, /^Estimated: about 100 s here/);
  assert.deepEqual(state.teach, { sealedFileId: FILE, name: "Handbook", collectionId: null, collectionName: "Manuals", replicaCount: 1 });
  assert.equal(byId("teach-card").hidden, true);
  assert.match(text("teach-outcome"), /^teaching · 1 shard × 1 replica · building/);
  assert.match(byId("collections-rows").children[0].textContent, /^Manuals/);
  assert.equal(byId("ask-collection-chip").hidden, false);
  started.stopTimers();
});

// The estimate's credits and the embedding model's line come from the page's own readings:
// the last credits reading (its computeRatePosted) and the last models reading.
const CHAT_MODEL = { digest: `sha256:${"a".repeat(64)}`, name: "qwen-chat", kind: "chat" };
const EMBEDDER = { digest: `sha256:${"b1c2d3e4f5a6".padEnd(64, "0")}`, kind: "embedding" };
const TEACH_READINGS = [
  {
    name: "a posted compute rate and a named embedder",
    credits: { httpStatus: 200, body: { pricesPosted: true, computeRatePosted: true, balances: [] } },
    models: { httpStatus: 200, body: { models: [CHAT_MODEL, { ...EMBEDDER, name: "nomic-embed" }] } },
    credit: "credits at the pool's posted compute rate — the figure settles per run and shows under Credits.",
    line: "Embedding model: nomic-embed — it builds the index on those machines.",
  },
  {
    name: "prices without a compute rate and an embedder known by its digest",
    credits: { httpStatus: 200, body: { pricesPosted: true, computeRatePosted: false, balances: [] } },
    models: { httpStatus: 200, body: { models: [EMBEDDER, CHAT_MODEL] } },
    credit: "no credit estimate yet: no compute rate is posted.",
    line: "Embedding model: b1c2d3e4f5a6 — it builds the index on those machines.",
  },
  {
    name: "a refused credits read and chat models only",
    credits: new Error("operator_views_elsewhere: read on the hub"),
    models: { httpStatus: 200, body: { models: [CHAT_MODEL] } },
    credit: "no credit estimate yet: no compute rate is posted.",
    line: "Embedding model: none listed on this pool yet.",
  },
];

for (const reading of TEACH_READINGS) {
  test(`the teaching card's estimate and model line follow the readings: ${reading.name}`, async () => {
    const state = { threads: [], collections: [] };
    const { started, clock, byId, text, press } = startOnMarkup({
      ...socialAnswers(state), hub_credits: reading.credits, hub_models: reading.models,
    });
    await started.settled;
    await clock.flush();
    byId("teach-file").value = FILE;
    byId("teach-document-name").value = "Handbook";
    byId("teach-collection-name").value = "Manuals";
    await press("teach-start");
    const lines = byId("teach-card-body").children.map((p) => p.textContent);
    assert.ok(lines[2].endsWith(`${reading.credit} Collection: Manuals.`), lines[2]);
    assert.equal(lines[3], reading.line);
    await press("teach-accept");
    assert.ok(state.consent.estimate.endsWith(reading.credit), state.consent.estimate);
    started.stopTimers();
  });
}

test("a refused consent stops the teaching", async () => {
  const state = { threads: [], collections: [] };
  const answers = socialAnswers(state);
  answers.teach_consent_accept = new Error("the teach-consent record has no entries");
  const { started, clock, named, byId, text, press } = startOnMarkup(answers);
  await started.settled;
  await clock.flush();
  byId("teach-file").value = FILE;
  byId("teach-document-name").value = "Doc";
  byId("teach-collection-name").value = "New";
  await press("teach-start");
  await press("teach-accept");
  assert.equal(text("teach-card-outcome"), "the teach-consent record has no entries");
  assert.equal(named("collections_teach").length, 0);
  assert.equal(byId("teach-card").hidden, false);
  started.stopTimers();
});

// The card's digests are taken with the platform's SHA-256, which settles outside the clock:
// waits until the condition holds, for up to 20 s of real time.
async function socialUntil(clock, condition) {
  const limit = Date.now() + 20_000;
  while (!condition() && Date.now() < limit) {
    await new Promise((resolve) => setTimeout(resolve, 1));
    await clock.flush();
  }
  return condition();
}

test("the Telegram connect road: consent with the card's digest, then connect; the token is cleared", async () => {
  const state = { threads: [], collections: [] };
  const answers = {
    ...socialAnswers(state),
    telegram_consent_accept: { recorded: true },
    bridge_telegram_connect: { status: "refused", code: "bridge_unavailable" },
  };
  const { started, clock, named, byId, text, press } = startOnMarkup(answers);
  await started.settled;
  await clock.flush();
  byId("bridge-token").value = "nope";
  await press("bridge-connect");
  assert.equal(text("bridge-outcome"), "a bot token is the bot's number, a colon, and thirty-five characters — as BotFather issues it");
  byId("bridge-token").value = ` ${TOKEN} `;
  await press("bridge-connect");
  assert.ok(await socialUntil(clock, () => byId("bridge-card").hidden === false));
  assert.equal(text("bridge-card-heading"), "Bridge Ada to Telegram?");
  await press("bridge-accept");
  assert.ok(await socialUntil(clock, () => named("bridge_telegram_connect").length > 0));
  const consent = named("telegram_consent_accept")[0].payload;
  const shown = createHash("sha256").update(cardText(telegramCard("Ada"))).digest("hex");
  assert.deepEqual(consent, { botId: BOT, botName: "Ada", cardSha256: shown });
  assert.deepEqual(named("bridge_telegram_connect")[0].payload, { token: TOKEN, botId: BOT, cardSha256: consent.cardSha256 });
  assert.equal(text("bridge-outcome"), "bridge_unavailable");
  assert.equal(byId("bridge-token").value, "");
  started.stopTimers();
});

// A change under an open card: the card was drawn for Ada and this token; each case changes
// what the page would send, and accepting then records nothing and connects nothing.
const OTHER_BOT = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const UNDER_THE_CARD = [
  ["the list refilled without the bot (the choice falls back to another)", (answers) => {
    answers.bots_list = { status: "ok", bots: [{ botId: OTHER_BOT, name: "Bea", hostedHere: true }] };
  }],
  ["the list refilled with no bot at all", (answers) => {
    answers.bots_list = { status: "ok", bots: [] };
  }],
  ["the bot renamed", (answers) => {
    answers.bots_list = { status: "ok", bots: [{ botId: BOT, name: "Adalind", hostedHere: true }] };
  }],
  ["the bot now hosted elsewhere", (answers) => {
    answers.bots_list = { status: "ok", bots: [{ botId: BOT, name: "Ada", hostedHere: false, hostNodeId: "node-9" }] };
  }],
  ["another token typed", (answers, byId) => {
    byId("bridge-token").value = TOKEN.replace("12345678", "87654321");
  }],
];

for (const [name, change] of UNDER_THE_CARD) {
  test(`the Telegram consent is for the bot the card names: ${name}`, async () => {
    const state = { threads: [], collections: [] };
    const answers = {
      ...socialAnswers(state),
      bots_list: { status: "ok", bots: [
        { botId: BOT, name: "Ada", hostedHere: true },
        { botId: OTHER_BOT, name: "Bea", hostedHere: true },
      ] },
      telegram_consent_accept: { recorded: true },
      bridge_telegram_connect: { status: "ok" },
    };
    const { started, clock, named, byId, text, press, table } = startOnMarkup(answers);
    await started.settled;
    await clock.flush();
    assert.equal(byId("bridge-bot").value, BOT);
    byId("bridge-token").value = TOKEN;
    await press("bridge-connect");
    assert.ok(await socialUntil(clock, () => byId("bridge-card").hidden === false));
    assert.equal(text("bridge-card-heading"), "Bridge Ada to Telegram?");

    change(table, byId);
    await started.bots.refreshBots();
    await clock.flush();
    await press("bridge-accept");
    assert.ok(await socialUntil(clock, () => text("bridge-outcome") !== ""));
    assert.equal(text("bridge-outcome"), "the token or the bot changed under the card; start again");
    assert.equal(byId("bridge-card").hidden, true);
    assert.equal(named("telegram_consent_accept").length, 0);
    assert.equal(named("bridge_telegram_connect").length, 0);
    // A second press finds no card to accept.
    await press("bridge-accept");
    assert.equal(named("telegram_consent_accept").length, 0);
    started.stopTimers();
  });
}

test("the Social section shows only its caption in this build", async () => {
  const { started, byId } = startOnMarkup({});
  await started.settled;
  assert.equal(byId("social-controls").hidden, true);
  assert.equal(byId("social-caption").hidden, false);
  started.stopTimers();
});

test("a courier budget beyond 1 TiB is refused on the page in the command's words and never sent", async () => {
  const state = { threads: [], collections: [] };
  const { started, clock, named, byId, text, press } = startOnMarkup({
    ...socialAnswers(state),
    messages_courier_write: (payload) => ({ httpStatus: 200, body: { budgetBytes: payload.budgetBytes } }),
  });
  await started.settled;
  await clock.flush();
  byId("courier-budget").value = "999999999999999";
  byId("courier-hours").value = "5";
  await press("courier-apply");
  assert.equal(text("courier-outcome"), "the courier budget is 0 through 1 TiB");
  assert.equal(named("messages_courier_write").length, 0);

  byId("courier-budget").value = "1048576";
  await press("courier-apply");
  assert.deepEqual(named("messages_courier_write").map((call) => call.payload), [
    { budgetBytes: 1099511627776, retentionSeconds: 18000 },
  ]);
  assert.ok(Number.isSafeInteger(named("messages_courier_write")[0].payload.budgetBytes));
  assert.equal(text("courier-outcome"), "posted");
  started.stopTimers();
});

test("a created bot clears the new-bot form's name and persona; a refused one keeps what was typed", async () => {
  const state = { threads: [], collections: [] };
  const { started, clock, named, byId, text, press } = startOnMarkup({
    ...socialAnswers(state),
    bot_create: [{ status: "ok", botId: BOT }, { status: "refused", code: "name_taken", cause: "a bot named Ada exists" }],
  });
  await started.settled;
  await clock.flush();
  const fill = () => {
    byId("bot-new-name").value = "  Ada  ";
    byId("bot-new-persona").value = "Answers about boats.";
    byId("bot-new-budget").value = "5000";
    byId("bot-new-longest").value = "256";
  };
  fill();
  await press("bot-new-create");
  assert.deepEqual(named("bot_create")[0].payload, {
    name: "Ada", persona: "Answers about boats.", brainModelDigest: null,
    dailyCompletionTokenBudget: 5000, maxAnswerTokens: 256,
  });
  assert.equal(text("bot-new-outcome"), "created");
  assert.equal(byId("bot-new-name").value, "");
  assert.equal(byId("bot-new-persona").value, "");

  fill();
  await press("bot-new-create");
  assert.equal(text("bot-new-outcome"), "a bot named Ada exists");
  assert.equal(byId("bot-new-name").value, "  Ada  ", "a refused bot keeps its name to correct");
  assert.equal(byId("bot-new-persona").value, "Answers about boats.");
  started.stopTimers();
});

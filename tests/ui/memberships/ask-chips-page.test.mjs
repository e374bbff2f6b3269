// The Ask form's pool chip and collection chip on the real markup: which pools and collections
// they offer and when they hide, and the door each ask goes through (a friend's pool through
// its membership's daemon, Home through this machine's daemon or the hub); the Depth chat asks
// through this machine's daemon while it answers.

import { test } from "node:test";
import assert from "node:assert/strict";

import { drain, startOnMarkup } from "../support/page-harness.mjs";

const DIGEST = `sha256:${"ab".repeat(32)}`;
const MODELS = { httpStatus: 200, body: { models: [{ digest: DIGEST, name: "Tiny Chat" }] } };
const ROWS = [
  { id: "guest-5d0c7a3e", label: "Ada's pool", citizenship: "guest", reachable: true },
  { id: "guest-0a1b2c3d", label: "Bo's pool", citizenship: "guest", reachable: true },
  { id: "public", label: "Lunderby", citizenship: "worker", reachable: true },
];
const DAEMON_STATUS = { status: "ok", nodeId: "n-1", policyStatus: "loaded", policy: { enabled: true } };

function eventBridge() {
  const handlers = new Set();
  return {
    listen: (event, handler) => {
      if (event !== "pool-ask") return Promise.resolve(() => {});
      handlers.add(handler);
      return Promise.resolve(() => handlers.delete(handler));
    },
    canListen: () => true,
    emit: (payload) => handlers.forEach((handler) => handler(payload)),
    count: () => handlers.size,
  };
}

// A page whose memberships are ROWS (each guest's Use as `access` says) and whose
// collections are `collections`.
function start({ access = {}, collections = [], connected = false, answers = {} } = {}) {
  const bridge = eventBridge();
  let n = 0;
  const page = startOnMarkup(
    {
      hub_models: MODELS,
      hub_model_catalog: { httpStatus: 200, body: { entries: [] } },
      memberships_list: { memberships: ROWS },
      control_status_membership: ({ id }) => ({ status: "ok", policy: { agentAccess: access[id] === true } }),
      collections_list: { status: "ok", collections },
      ...(connected ? { control_status: DAEMON_STATUS } : {}),
      ...answers,
    },
    { listen: bridge.listen, canListen: bridge.canListen, randomUUID: () => `ask-${(n += 1)}` },
  );
  return { page, bridge };
}

function options(select) {
  return select.children.map((option) => [option.value, option.textContent]);
}

async function askOnSurface(page, question) {
  page.byId("surface-ask-input").value = question;
  page.byId("surface-ask-button").click();
  await page.clock.flush();
  await drain();
  await page.clock.flush();
}

function lastAnswer(page) {
  const list = page.byId("surface-answers").children;
  const message = list[list.length - 1];
  return {
    who: message.querySelector(".who").textContent,
    text: message.querySelector(".text").textContent,
    chip: message.querySelector(".pool-chip").textContent,
    chipTitle: message.querySelector(".pool-chip").getAttribute("title"),
    routing: message.querySelector(".routing").textContent,
  };
}

test("the chips stay hidden with nothing to choose, and every ask is a Home ask", async () => {
  const { page } = start({ collections: [{ name: "drafts", state: "indexing" }] });
  await page.started.settled;
  await drain();
  const chip = page.byId("ask-pool-chip");
  const collection = page.byId("ask-collection-chip");
  assert.equal(chip.getAttribute("aria-label"), "Which pool answers");
  assert.equal(collection.getAttribute("aria-label"), "Answer with a knowledge collection");
  assert.deepEqual(options(chip), [["home", "Home"]]);
  assert.deepEqual(options(collection), [["", "no collection"]]);
  assert.equal(chip.hidden, true);
  assert.equal(collection.hidden, true);
  await askOnSurface(page, "hello");
  assert.equal(page.named("hub_pool_ask").length, 1);
  assert.equal(page.named("membership_ask").length, 0);
  assert.equal(page.named("home_ask").length, 0);
});

test("a friend's pool we may use is offered, and an ask there goes through its daemon alone", async () => {
  const { page, bridge } = start({
    access: { "guest-5d0c7a3e": true, public: true },
    collections: [{ name: "notes", state: "ready" }],
    answers: {
      membership_ask: ({ askId }) => {
        bridge.emit({ askId, frame: { choices: [{ delta: { content: "" } }], zelph: { modelDigest: DIGEST, routing: { taskType: "chat", taskTypeBasis: "stand-in", reason: "only model" } } } });
        bridge.emit({ askId, frame: { choices: [{ delta: { content: "Forty" } }] } });
        bridge.emit({ askId, frame: { choices: [{ delta: { content: "-two." } }] } });
        bridge.emit({ askId, frame: { choices: [{ delta: {}, finish_reason: "stop" }], zelph: { jobId: "chat-1" } } });
        return { refused: false, membershipId: "guest-5d0c7a3e", text: "Forty-two.", tokensGenerated: 5, frames: 4, truncated: false, promptCustody: "plaintext" };
      },
    },
  });
  await page.started.settled;
  await drain();
  const chip = page.byId("ask-pool-chip");
  assert.deepEqual(options(chip), [["home", "Home"], ["guest-5d0c7a3e", "Ada's pool"]]);
  assert.equal(chip.hidden, false);
  assert.equal(page.byId("ask-collection-chip").hidden, false);

  chip.value = "guest-5d0c7a3e";
  page.byId("ask-collection-chip").value = "notes";
  await askOnSurface(page, " the answer? ");
  assert.deepEqual(page.named("membership_ask").map((c) => c.payload), [
    { askId: "ask-1", id: "guest-5d0c7a3e", prompt: "the answer?", maxTokens: 512 },
  ]);
  assert.equal(page.named("home_ask").length, 0);
  assert.deepEqual(lastAnswer(page), {
    who: "pool · accepted · 5 tokens · structural verification only · custody: plaintext",
    text: "Forty-two.",
    chip: "Ada's pool",
    chipTitle: "which pool answers — the app's own record",
    routing: "pool/auto → Tiny Chat · chat (stand-in) · only model",
  });
  assert.equal(
    page.text("surface-ask-status"),
    "answered · 4 frames from the membership's daemon · output text is owner-trusted, not recomputed",
  );
  assert.equal(bridge.count(), 0);
});

test("a membership's daemon refusing at start is worded with its code and cause", async () => {
  const { page, bridge } = start({
    access: { "guest-5d0c7a3e": true },
    answers: {
      membership_ask: ({ askId }) => {
        bridge.emit({ askId, frame: { error: { code: "no_model", message: "no model serves chat" }, zelph: {} } });
        return { refused: true, refusal: { status: "refused", code: "no_model", cause: "no model serves chat" }, membershipId: "guest-5d0c7a3e", text: "", frames: 1 };
      },
    },
  });
  await page.started.settled;
  await drain();
  page.byId("ask-pool-chip").value = "guest-5d0c7a3e";
  await askOnSurface(page, "anyone?");
  assert.deepEqual(lastAnswer(page), {
    who: "pool · refused · no_model",
    text: "no model serves chat",
    chip: "Ada's pool",
    chipTitle: "which pool answers — the app's own record",
    routing: "routing: none — the membership's daemon refused before routing",
  });
  assert.equal(page.text("surface-ask-status"), "the membership's daemon refused: no_model");
});

test("a chosen pool that leaves the list falls back to Home, and the chip hides again", async () => {
  const { page } = start({ access: { "guest-5d0c7a3e": true } });
  await page.started.settled;
  await drain();
  const chip = page.byId("ask-pool-chip");
  chip.value = "guest-5d0c7a3e";
  page.table.control_status_membership = () => ({ status: "ok", policy: { agentAccess: false } });
  await page.clock.advance(3_000);
  await drain();
  assert.equal(chip.value, "home");
  assert.equal(chip.hidden, true);
  await askOnSurface(page, "still there?");
  assert.equal(page.named("membership_ask").length, 0);
  assert.equal(page.named("hub_pool_ask").length, 1);
});

test("a Home ask with a collection goes through this machine's daemon, connected or not", async () => {
  const { page } = start({
    collections: [{ name: "notes", state: "ready" }, { name: "drafts", state: "indexing" }, { state: "ready" }],
    answers: { home_ask: { refused: false, text: "From your notes.", tokensGenerated: 4, frames: 3 } },
  });
  await page.started.settled;
  await drain();
  const collection = page.byId("ask-collection-chip");
  assert.deepEqual(options(collection), [["", "no collection"], ["notes", "notes · yours"]]);
  collection.value = "notes";
  await askOnSurface(page, "what did I write?");
  assert.deepEqual(page.named("home_ask").map((c) => c.payload), [
    { askId: "ask-1", prompt: "what did I write?", maxTokens: 512, collections: ["notes"], modelDigest: null },
  ]);
  assert.equal(lastAnswer(page).chip, "Home · with notes");
  assert.match(page.text("surface-ask-status"), /from this machine's daemon/);
});

test("the Depth chat asks through this machine's daemon while it answers", async () => {
  const { page, bridge } = start({
    connected: true,
    answers: {
      home_ask: ({ askId }) => {
        bridge.emit({ askId, frame: { choices: [{ delta: { content: "Hi" } }] } });
        return { refused: false, text: "Hi there", tokensGenerated: 2, frames: 3 };
      },
    },
  });
  await page.started.settled;
  await drain();
  page.byId("chat-input").value = "hello";
  page.byId("chat-button").click();
  await page.clock.flush();
  await drain();
  assert.deepEqual(page.named("home_ask").map((c) => c.payload), [
    { askId: "ask-1", prompt: "hello", maxTokens: 256, collections: [], modelDigest: DIGEST },
  ]);
  assert.equal(page.named("hub_llm_start").length, 0);
  const reply = page.byId("chat-log").children[1];
  assert.equal(
    reply.querySelector(".who").textContent,
    "Pool · via this machine's daemon · accepted · 2+ tokens · structural verification only",
  );
  assert.equal(reply.querySelector(".body").textContent, "Hi there");
});

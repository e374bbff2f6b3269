// Asking from the page on its real markup: the Surface's ask streams the "pool-ask" frames of
// its own ask into the answer log and settles on the command's answer; a refusal or a failure
// is worded; the first-answer hold keeps a question from a pool without a chat model; the
// Depth chat runs a question on the picked model and polls it to its end; Intelligence draws
// the models and the catalog and installs a catalog entry.

import { test } from "node:test";
import assert from "node:assert/strict";

import { drain, startOnMarkup } from "../support/page-harness.mjs";

const DIGEST = `sha256:${"ab".repeat(32)}`;
const MODELS = { httpStatus: 200, body: { models: [{ digest: DIGEST, name: "Tiny Chat", fit: { verdict: "single-node" } }], candidateCount: 1 } };

// A native side whose "pool-ask" listeners a command may call while it runs.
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

function start(answers, bridge = eventBridge()) {
  let n = 0;
  const page = startOnMarkup(
    { hub_models: MODELS, hub_model_catalog: { httpStatus: 200, body: { entries: [] } }, ...answers },
    { listen: bridge.listen, canListen: bridge.canListen, randomUUID: () => `ask-${(n += 1)}` },
  );
  return { page, bridge };
}

function messages(page) {
  return page.byId("surface-answers").children.map((m) => ({
    who: m.querySelector(".who").textContent,
    text: m.querySelector(".text").textContent,
  }));
}

async function askOnSurface(page, question) {
  page.byId("surface-ask-input").value = question;
  page.byId("surface-ask-button").click();
  await page.clock.flush();
  await drain();
  await page.clock.flush();
}

test("the Surface's ask streams its own frames and settles on the answer", async () => {
  const bridge = eventBridge();
  const { page } = start(
    {
      hub_pool_ask: ({ askId }) => {
        bridge.emit({ askId: "someone-else", frame: { choices: [{ delta: { content: "NOT MINE" } }] } });
        bridge.emit({ askId, frame: { zelph: { warming: { stage: "warming", memberCount: 2, membersAcknowledged: 1 } } } });
        bridge.emit({
          askId,
          frame: {
            choices: [{ delta: { content: "Ray" } }],
            zelph: { modelDigest: DIGEST, routing: { taskType: "chat", taskTypeBasis: "prompt", reason: "fits", citations: [{ collectionName: "Notes", sourceName: "a.md", shardIndex: 0, chunkIndex: 1, scoreMilli: 900 }] } },
          },
        });
        bridge.emit({ askId, frame: { choices: [{ delta: { content: "leigh." } }] } });
        return { text: "Rayleigh.", tokensGenerated: 3, frames: 3, refused: false, truncated: false, promptCustody: "hub-readable" };
      },
    },
    bridge,
  );
  await page.started.settled;
  await askOnSurface(page, "  why is the sky blue?  ");
  assert.deepEqual(page.named("hub_pool_ask").map((c) => c.payload), [
    { askId: "ask-1", prompt: "why is the sky blue?", maxTokens: 512 },
  ]);
  assert.deepEqual(messages(page), [
    { who: "you", text: "why is the sky blue?" },
    { who: "pool · accepted · 3 tokens · structural verification only · custody: hub-readable", text: "Rayleigh." },
  ]);
  const answer = page.byId("surface-answers").children[1];
  assert.equal(answer.querySelector(".pool-chip").textContent, "Home");
  assert.equal(answer.querySelector(".routing").textContent, "pool/auto → Tiny Chat · chat (prompt) · fits");
  assert.equal(answer.querySelector(".citations summary").textContent, "1 citations");
  assert.equal(page.text("surface-ask-status"), "answered · 3 frames from the hub · output text is owner-trusted, not recomputed");
  assert.equal(page.byId("surface-ask-input").value, "");
  assert.equal(bridge.count(), 0);
});

test("a refusal frame then a refused summary keep the refusal's words; a failed call is worded", async () => {
  const bridge = eventBridge();
  const { page } = start(
    {
      hub_pool_ask: [
        ({ askId }) => {
          bridge.emit({ askId, frame: { error: { code: "no_capacity", message: "no member can serve this now" } } });
          return { refused: true, refusal: { code: "no_capacity", message: "no member can serve this now" }, frames: 1, text: "" };
        },
        { refused: true, httpStatus: 403, body: { error: { code: "pool_closed" } } },
        new Error("operator_views_elsewhere: this view lives on the machine that started the pool"),
      ],
    },
    bridge,
  );
  await page.started.settled;
  await askOnSurface(page, "one");
  await askOnSurface(page, "two");
  await askOnSurface(page, "three");
  const pool = messages(page).filter((m) => m.who !== "you");
  assert.deepEqual(pool[0], { who: "pool · refused · no_capacity", text: "no member can serve this now" });
  assert.deepEqual(pool[1], { who: "pool · refused · pool_closed", text: "the hub refused without a message" });
  assert.equal(pool[2].who, "pool · error");
  assert.match(pool[2].text, /^This device asks your pool through Wendlefax running here/);
  assert.match(page.text("surface-ask-status"), /^ask: This device asks your pool/);
  const routing = page.byId("surface-answers").children[3].querySelector(".routing").textContent;
  assert.equal(routing, "routing: none — the hub refused before routing");
});

test("on the hub machine a pool without a chat model holds the question with the card's words", async () => {
  const { page } = start({
    hub_pool_record: { isHub: true },
    hub_models: { httpStatus: 200, body: { models: [] } },
    hub_model_catalog: { httpStatus: 503, body: { code: "busy" } },
    hub_pool_ask: { text: "never" },
  });
  await page.started.settled;
  const reads = page.named("hub_models").length;
  await askOnSurface(page, "hello?");
  assert.equal(page.named("hub_pool_ask").length, 0);
  assert.equal(page.named("hub_models").length, reads + 1);
  const held = "No chat model is installed on this pool yet, and its catalog has not been read — ask again in a moment.";
  assert.deepEqual(messages(page), [{ who: "you", text: "hello?" }, { who: "pool", text: held }]);
  assert.equal(page.text("surface-ask-status"), held);
});

test("the Depth chat runs a question on the picked model and polls it until accepted", async () => {
  const { page } = start({
    hub_llm_start: { httpStatus: 202, body: { jobId: "0f8e1b2a-3c4d-4e5f-8a9b-0c1d2e3f4a5b", kind: "llm", members: ["n1"] } },
    hub_llm_poll: [
      { done: false, degraded: false, stream: { fenceEpoch: 1, appended: "Hi", totalLength: 2 }, status: { jobState: "running" } },
      { done: false, degraded: true, degradedReason: "the hub at https://h/ is unreachable: reset", stream: null, status: null },
      { done: true, text: "Hi there", tokensGenerated: 4 },
    ],
  });
  await page.started.settled;
  page.byId("chat-input").value = "hello";
  page.byId("chat-button").click();
  await page.clock.flush();
  const log = () => page.byId("chat-log").children.map((m) => [m.querySelector(".who").textContent, m.querySelector(".body").textContent]);
  assert.deepEqual(page.named("hub_llm_start")[0].payload, { prompt: "hello", modelDigest: DIGEST, maxTokens: 256 });
  assert.deepEqual(log()[1], ["Pool · llm · 1 member(s) · streaming (unverified)", "Hi"]);
  await page.clock.advance(2_000);
  assert.deepEqual(log()[1], ["Pool · llm · 1 member(s) · reconnecting (1/30)", "Hi"]);
  await page.clock.advance(2_000);
  assert.deepEqual(log()[1], ["Pool · llm · 1 member(s) · accepted · 4+ tokens · structural verification only · custody: hub-readable", "Hi there"]);
  assert.deepEqual(page.named("hub_llm_poll").map((c) => c.payload.after), [0, 2, 2]);
  await page.clock.advance(10_000);
  assert.equal(page.named("hub_llm_poll").length, 3);
});

test("the Depth chat asks nothing without a picked chat model", async () => {
  const { page } = start({ hub_models: { httpStatus: 200, body: { models: [{ digest: DIGEST, kind: "embedding" }] } } });
  await page.started.settled;
  page.byId("chat-input").value = "hello";
  page.byId("chat-button").click();
  await page.clock.flush();
  assert.equal(page.text("chat-status"), "pick a registered model first — none is selected");
  assert.equal(page.named("hub_llm_start").length, 0);
});

test("Intelligence draws models and the catalog and installs an entry with its licence", async () => {
  const entry = {
    id: "tiny-chat", displayName: "Tiny Chat", tier: "starter", kind: "chat", sizeBytes: 700_000_000,
    license: { name: "Apache-2.0", summary: "permissive", url: "https://l" }, fit: { verdict: "runs-on-one", holders: ["node-1"] },
  };
  const { page } = start({
    hub_models: { httpStatus: 403, body: { code: "forbidden" } },
    hub_model_catalog: [
      { httpStatus: 200, body: { entries: [entry], installsConfigured: true } },
      { httpStatus: 200, body: { entries: [{ ...entry, install: { state: "queued" } }], installsConfigured: true } },
    ],
    hub_model_install: { httpStatus: 202, body: { status: "queued" } },
  });
  await page.started.settled;
  assert.equal(page.text("models-sub"), "models: hub answered 403 (forbidden)");
  const rows = page.byId("catalog-rows").children;
  assert.match(rows[0].textContent, /^Starter/);
  const button = rows[1].querySelector("button");
  assert.equal(button.textContent, "install · accepts Apache-2.0");
  button.click();
  await page.clock.flush();
  await drain();
  assert.deepEqual(page.named("hub_model_install")[0].payload, { catalogId: "tiny-chat", acceptLicense: true });
  assert.equal(page.byId("catalog-rows").children[1].querySelector("button"), null);
  assert.match(page.byId("catalog-rows").children[1].textContent, /queued on the hub/);
});

// The ask surface's words: custody, the routing line and its tooltip, the citations, and
// the labels of refused, accepted and failed asks.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  acceptedAnswerView,
  askFailureWords,
  citationsView,
  custodySuffix,
  refusedAnswerView,
  routingLine,
} from "../../../ui/modules/memberships/ask.js";

const DIGEST = `sha256:${"ab".repeat(32)}`;

test("custody suffix", () => {
  assert.equal(custodySuffix(undefined, 3), "");
  assert.equal(custodySuffix(null), "");
  assert.equal(custodySuffix("sealed", 2), " · custody: sealed (2)");
  assert.equal(custodySuffix("hub-readable"), " · custody: hub-readable");
});

test("the routing line transcribes the hub's routing block", () => {
  const models = [{ digest: DIGEST, name: "Tiny Chat" }];
  const cases = [
    [{}, "routing: the hub stated none for this answer", "a routing block rides only pool/auto answers"],
    [{ promptCustody: "sealed", sealedTo: 2, custodyNote: "sealed to 2" }, "routing: the hub stated none for this answer · custody: sealed (2)", "sealed to 2"],
    [
      { modelDigest: DIGEST, routing: { requested: "pool/auto", taskType: "chat", taskTypeBasis: "prompt", reason: "smallest that fits", basis: "roster" } },
      "pool/auto → Tiny Chat · chat (prompt) · smallest that fits",
      "basis: roster — transcribed from the hub's routing block; the app composes none of it",
    ],
    [
      { modelDigest: `sha256:${"cd".repeat(32)}`, catalogId: "qwen-tiny", routing: {}, custodyNote: "note", promptCustody: "hub", sealedTo: 1 },
      "pool/auto → qwen-tiny · ? (?) ·  · custody: hub (1)",
      "basis: ? — transcribed from the hub's routing block; the app composes none of it — note",
    ],
    [{ modelDigest: `sha256:${"cd".repeat(32)}`, routing: { promptCustody: "sealed" } }, "pool/auto → sha256:cdcdcdcdcdcd · ? (?) ·  · custody: sealed", "basis: ? — transcribed from the hub's routing block; the app composes none of it"],
    [{ routing: { requested: "m" } }, "m → ? · ? (?) · ", "basis: ? — transcribed from the hub's routing block; the app composes none of it"],
  ];
  for (const [extension, text, title] of cases) {
    assert.deepEqual(routingLine(extension, "the hub", models), { text, title }, JSON.stringify(extension));
  }
});

test("citations list each passage with its score and digest", () => {
  assert.equal(citationsView({}, "the hub"), null);
  assert.equal(citationsView({ citations: [] }, "the hub"), null);
  const view = citationsView(
    {
      citations: [
        { collectionName: "Notes", sourceName: "plan.md", shardIndex: 1, chunkIndex: 4, scoreMilli: 812, chunkSha256: "sha256:0123456789abcdef" },
        { collectionId: "c-1", sourceId: "s-9" },
      ],
    },
    "this machine's daemon",
  );
  assert.equal(view.summary, "2 citations");
  assert.equal(view.title, "transcribed from this machine's daemon's routing block — the hub's own record of which passages answered");
  assert.deepEqual(view.lines, [
    "Notes › plan.md · shard 1 · chunk 4 · score 0.812 · sha256:0123456789ab",
    "c-1 › s-9 · shard ? · chunk ? · score ? · ",
  ]);
  assert.equal(citationsView({ citations: [{}], citationsSummary: "one passage" }, "x").summary, "one passage");
});

test("refused answers name the refusal's code", () => {
  const speaker = "the hub";
  const inStream = refusedAnswerView(
    { refused: true, refusal: { code: "no_capacity", message: "no member" } },
    { speaker, textCame: false, routingDrawn: false },
  );
  assert.deepEqual(inStream, {
    refusal: { code: "no_capacity", message: "no member" },
    code: "no_capacity",
    label: "pool · refused · no_capacity",
    body: "no member",
    routing: "routing: none — the hub refused before routing",
    status: "the hub refused: no_capacity",
  });
  const forbidden = refusedAnswerView(
    { refused: true, httpStatus: 403, body: { error: { code: "pool_closed" } } },
    { speaker, textCame: true, routingDrawn: true },
  );
  assert.equal(forbidden.label, "pool · refused · pool_closed");
  assert.equal(forbidden.body, null);
  assert.equal(forbidden.routing, null);
  const bare = refusedAnswerView({ refused: true, httpStatus: 404, body: { raw: "nope" } }, { speaker, textCame: false });
  assert.equal(bare.code, "404");
  assert.equal(bare.body, "the hub refused without a message");
  assert.equal(refusedAnswerView({ refused: true }, { speaker }).code, "?");
  // A daemon's refusal gives its reason as `cause`.
  const daemon = refusedAnswerView(
    { refused: true, refusal: { schemaVersion: "zelph.agent-control/1", status: "refused", code: "no_model", cause: "no model serves chat" } },
    { speaker: "the membership's daemon", textCame: false, routingDrawn: false },
  );
  assert.equal(daemon.body, "no model serves chat");
  assert.equal(daemon.routing, "routing: none — the membership's daemon refused before routing");
  assert.equal(daemon.status, "the membership's daemon refused: no_model");
});

test("accepted answers carry tokens, truncation, custody and the frame count", () => {
  assert.deepEqual(acceptedAnswerView({ text: "Blue.", tokensGenerated: 12, frames: 4, promptCustody: "sealed", sealedTo: 2 }, "the hub"), {
    label: "pool · accepted · 12 tokens · structural verification only · custody: sealed (2)",
    body: "Blue.",
    status: "answered · 4 frames from the hub · output text is owner-trusted, not recomputed",
  });
  const bare = acceptedAnswerView({ text: "", truncated: true }, "the hub");
  assert.equal(bare.label, "pool · accepted · ? tokens · truncated · structural verification only");
  assert.equal(bare.body, null);
  assert.match(bare.status, /^answered · 0 frames/);
});

test("a failed ask says where to ask instead on a device that joined the pool", () => {
  const elsewhere = "operator_views_elsewhere: this view lives on the machine that started the pool";
  assert.equal(
    askFailureWords(elsewhere, "atlas"),
    "This device asks your pool through Wendlefax running here, which is not answering yet. Ask again once it runs, or ask on atlas, the machine that started your pool.",
  );
  assert.match(askFailureWords(elsewhere, null), /ask on the machine that started your pool\.$/);
  assert.equal(askFailureWords("the answer stream broke: reset", "atlas"), "the answer stream broke: reset");
});

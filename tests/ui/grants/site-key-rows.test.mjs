// The Site keys panel's rows, bot choice, key facts and outcomes, and the card road shared
// with the tool door: digest, consent, then the request.

import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";

import { CARD_CHANGED, allowUnderCard, answerWords, cardOf, sha256Hex } from "../../../ui/modules/grants/consent-card.js";
import {
  botOptions,
  gatherFacts,
  mintedKeyOf,
  renderSiteKeyRows,
  revokeOutcome,
  siteKeyRowsOf,
} from "../../../ui/modules/grants/site-key-rows.js";

const bots = [{ botId: "b1", name: "Helper" }, { botId: "b2", name: "Old", revokedAt: "2026-01-01" }];

test("a key row puts every value in as text, with ? for what is missing", () => {
  const [row] = renderSiteKeyRows([{
    keyId: "k1", label: "<b>Shop</b>", botId: "b1", allowedOrigins: ["https://a.example", "http://127.0.0.1:8080"],
    rateLimitPerMinute: 60, dailyCompletionTokenBudget: 100000, maxAnswerTokens: 512,
    usage: { completionTokensToday: 7 }, createdAt: "2026-03-01T09:05:00Z", lastUsedAt: null,
  }], bots);
  assert.equal(row.text,
    "<b>Shop</b> · website visitors ask bot “Helper” · allowed origins: https://a.example, http://127.0.0.1:8080 · 60 requests a minute · 100000 completion tokens a day · max 512 tokens an answer · today 7 + 0 in flight of 100000 · minted 2026-03-01T09:05:00Z · never used");
  assert.equal(row.revocable, true);
  assert.equal(row.keyId, "k1");

  const [revoked] = renderSiteKeyRows([{ botId: "b9", revokedAt: "2026-03-02T00:00:00Z", lastUsedAt: "2026-03-01T10:00:00Z" }], bots);
  assert.equal(revoked.text,
    "revoked: ? · website visitors ask bot “b9” · allowed origins: ? · ? requests a minute · ? completion tokens a day · max ? tokens an answer · minted ? · last used 2026-03-01T10:00:00Z · revoked 2026-03-02T00:00:00Z");
  assert.equal(revoked.revocable, false);
  const [unknown] = renderSiteKeyRows([{ label: "x" }], []);
  assert.ok(unknown.text.endsWith("minted ? · last use unknown"));
});

test("the list, the bot choice, the facts and the minted key", () => {
  assert.deepEqual(siteKeyRowsOf({ status: "ok", siteKeys: [{ keyId: "k" }] }), [{ keyId: "k" }]);
  assert.deepEqual(siteKeyRowsOf({ status: "refused", siteKeys: [{}] }), []);
  assert.deepEqual(siteKeyRowsOf({ status: "ok", siteKeys: {} }), []);
  assert.deepEqual(botOptions(bots), [{ value: "b1", label: 'bot "Helper"' }]);
  assert.deepEqual(botOptions([]), [{ value: "", label: "make a bot first — a site key answers as one" }]);

  assert.deepEqual(
    gatherFacts({ label: "  Shop ", origins: " https://a.example \r\n\n http://127.0.0.1:8080\n", botId: "b1", perMinute: "", perDay: "100000", maxAnswerTokens: "512" }),
    { label: "Shop", allowedOrigins: ["https://a.example", "http://127.0.0.1:8080"], botId: "b1", perMinute: 0, perDay: 100000, maxAnswerTokens: 512 },
  );
  assert.equal(gatherFacts({ label: " ", origins: "https://a.example", botId: "b1" }), null);
  assert.equal(gatherFacts({ label: "x", origins: "\n\n", botId: "b1" }), null);
  assert.equal(gatherFacts({ label: "x", origins: "https://a.example", botId: "" }), null);
  assert.equal(mintedKeyOf({ status: "ok", key: "wfsk_1" }), "wfsk_1");
  assert.equal(mintedKeyOf({ status: "ok" }), null);
  assert.equal(revokeOutcome({ status: "ok" }), "revoked — the next request from that page refuses; an answer already streaming finishes");
  assert.equal(revokeOutcome({ status: "refused", code: "key_unknown" }), "key_unknown");
  assert.equal(answerWords({ cause: "", code: "" }), "refused");
  assert.equal(cardOf({ status: "ok", card: "T" }), null);
});

test("the digest is SHA-256 of the shown text in lower-case hex", async () => {
  const text = "Site key card — “Shop”\nIt is public.";
  assert.equal(await sha256Hex(text), createHash("sha256").update(text, "utf8").digest("hex"));
});

test("Allow records first, and only a recorded consent sends the request", async () => {
  const text = "the card";
  const digest = await sha256Hex(text);
  const calls = [];
  const record = () => { calls.push("record"); return Promise.resolve({ recorded: true }); };
  const send = () => { calls.push("send"); return Promise.resolve({ status: "ok", key: "k" }); };

  const good = await allowUnderCard({ shownText: text, expectedSha256: digest, record, send });
  assert.deepEqual(calls, ["record", "send"]);
  assert.deepEqual(good.answer, { status: "ok", key: "k" });

  calls.length = 0;
  const tampered = await allowUnderCard({ shownText: `${text} `, expectedSha256: digest, record, send });
  assert.deepEqual(calls, []);
  assert.equal(tampered.words, CARD_CHANGED);

  calls.length = 0;
  const upper = await allowUnderCard({ shownText: text, expectedSha256: digest.toUpperCase(), record, send });
  assert.deepEqual(calls, []);
  assert.equal(upper.words, CARD_CHANGED);

  calls.length = 0;
  const failed = await allowUnderCard({
    shownText: text, expectedSha256: digest,
    record: () => { calls.push("record"); return Promise.reject("the site-key-consent record has no entries"); },
    send,
  });
  assert.deepEqual(calls, ["record"]);
  assert.equal(failed.words, "the site-key-consent record has no entries");
  assert.equal(failed.answer, undefined);
});

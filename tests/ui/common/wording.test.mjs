import { test } from "node:test";
import assert from "node:assert/strict";

import {
  ago,
  agoWords,
  creditsLabel,
  describeError,
  firstCharacters,
  gigabytes,
  mebibytes,
  megabytes,
  meterWidth,
  modelMegabytes,
  outcomeWords,
  rate,
  settledOutcomeWords,
  until,
} from "../../../ui/modules/common/wording.js";

const NOW = Date.parse("2025-03-01T12:00:00Z");

function isoAt(offsetMilliseconds) {
  return new Date(NOW + offsetMilliseconds).toISOString();
}

function table(fn, cases) {
  for (const [input, expected] of cases) {
    assert.equal(fn(input), expected, `${fn.name}(${String(input)})`);
  }
}

test("gigabytes chooses its decimals from the unrounded value", () => {
  table(gigabytes, [
    [0, "0.00"],
    [5_000_000_000, "5.00"],
    [9_999_999_999, "10.00"],
    [10_000_000_000, "10.0"],
    [99_999_999_999, "100.0"],
    [100_000_000_000, "100"],
    [1_234_567_890_123, "1235"],
    [NaN, "?"],
    [Infinity, "?"],
    ["5000000000", "?"],
    [null, "?"],
    [undefined, "?"],
  ]);
});

test("rate switches to GB/s at 1000 MB/s", () => {
  table(rate, [
    [0, "0 MB/s"],
    [1_500_000_000, "1.50 GB/s"],
    [1_000_000_000, "1.00 GB/s"],
    [999_000_000, "999 MB/s"],
    [12_400_000, "12 MB/s"],
    [NaN, "?"],
    [undefined, "?"],
  ]);
});

test("megabytes, modelMegabytes and mebibytes", () => {
  table(megabytes, [
    [0, "0.0 MB"],
    [1_250_000, "1.3 MB"],
    [8_388_608, "8.4 MB"],
    ["1", "? MB"],
    [undefined, "? MB"],
  ]);
  table(modelMegabytes, [
    [0, "0 MB"],
    [4_700_000_000, "4700 MB"],
    [499_999, "0 MB"],
    [500_000, "1 MB"],
    [null, "? MB"],
  ]);
  table(mebibytes, [
    [1_048_576, "1 MiB"],
    [524_287, "0 MiB"],
    [524_288, "1 MiB"],
    [null, "0 MiB"],
    [undefined, "0 MiB"],
  ]);
});

test("ago rounds seconds and never goes below 0s", () => {
  const cases = [
    [0, "0s ago"],
    [-12_000, "12s ago"],
    [-59_400, "59s ago"],
    [-59_500, "1 min ago"],
    [-60_000, "1 min ago"],
    [-89_000, "1 min ago"],
    [-90_000, "2 min ago"],
    [-3_599_000, "60 min ago"],
    [-3_600_000, "1 h ago"],
    [-7 * 86_400_000, "168 h ago"],
    [45_000, "0s ago"],
  ];
  for (const [offset, expected] of cases) {
    assert.equal(ago(isoAt(offset), NOW), expected, `offset ${offset}`);
  }
  assert.equal(ago(undefined, NOW), "never");
  assert.equal(ago(null, NOW), "never");
  assert.equal(ago("", NOW), "never");
  assert.equal(ago("not a time", NOW), "unknown");
});

test("until rounds seconds first and counts days", () => {
  const cases = [
    [59_400, "in 59s"],
    [59_600, "in 1 min"],
    [600, "in 1s"],
    [12_000, "in 12s"],
    [1_000, "in 1s"],
    [400, "expired"],
    [0, "expired"],
    [-5_000, "expired"],
    [60_000, "in 1 min"],
    [3_599_000, "in 60 min"],
    [3_600_000, "in 1 h"],
    [86_399_000, "in 24 h"],
    [86_400_000, "in 1 d"],
    [30 * 86_400_000, "in 30 d"],
  ];
  for (const [offset, expected] of cases) {
    assert.equal(until(isoAt(offset), NOW), expected, `offset ${offset}`);
  }
  assert.equal(until(undefined, NOW), "unknown");
  assert.equal(until("", NOW), "unknown");
  assert.equal(until("tomorrow-ish", NOW), "unknown");
});

test("agoWords speaks in seconds with a space, then minutes", () => {
  const cases = [
    [NOW, "0 s ago"],
    [NOW + 5_000, "0 s ago"],
    [NOW - 1_499, "1 s ago"],
    [NOW - 59_499, "59 s ago"],
    [NOW - 59_500, "1 min ago"],
    [NOW - 2 * 3_600_000, "120 min ago"],
  ];
  for (const [at, expected] of cases) assert.equal(agoWords(at, NOW), expected);
  assert.equal(agoWords(undefined, NOW), "never");
});

test("creditsLabel writes six fraction digits without trailing zeros", () => {
  table(creditsLabel, [
    [0, "0"],
    [1_500_000, "1.5"],
    [2_000_000, "2"],
    [1, "0.000001"],
    [999_999, "0.999999"],
    [1_000_010, "1.00001"],
    [123_456_789, "123.456789"],
    [-1_500_000, "-1.5"],
    [-1, "-0.000001"],
    [2_000_000.4, "2"],
    [NaN, "—"],
    ["1500000", "—"],
    [null, "—"],
    [undefined, "—"],
  ]);
});

test("meterWidth clamps and writes one decimal", () => {
  table(meterWidth, [
    [0.5, "50.0%"],
    [0.1234, "12.3%"],
    [1, "100.0%"],
    [1.7, "100.0%"],
    [-0.2, "0.0%"],
    [null, "0.0%"],
    [NaN, "0.0%"],
  ]);
});

test("describeError gives an error's message and anything else as text", () => {
  assert.equal(describeError(new Error("missing element status-sentence")), "missing element status-sentence");
  assert.equal(describeError(new TypeError("boom")), "boom");
  assert.equal(describeError("stop_busy: a stop is already running"), "stop_busy: a stop is already running");
  assert.equal(describeError(42), "42");
  assert.equal(describeError(undefined), "undefined");
  assert.equal(describeError({ message: "not an error" }), "[object Object]");
});

test("outcome words of a settled write", () => {
  const cases = [
    [{ status: "fulfilled", value: undefined }, "saved to your policy"],
    [{ status: "fulfilled", value: null }, "saved to your policy"],
    [{ status: "fulfilled", value: { revision: 7, status: "ok" } }, '{"revision":7,"status":"ok"}'],
    [{ status: "fulfilled", value: false }, "false"],
    [{ status: "fulfilled", value: "<b>queued</b>" }, '"<b>queued</b>"'],
    [{ status: "rejected", reason: "policy_write_refused: stale revision" }, "policy_write_refused: stale revision"],
    [{ status: "rejected", reason: new Error("bridge gone") }, "bridge gone"],
  ];
  for (const [settlement, expected] of cases) assert.equal(outcomeWords(settlement), expected);

  const long = outcomeWords({ status: "fulfilled", value: { text: "x".repeat(1000) } });
  assert.equal(long.length, 400);
  assert.equal(long, `{"text":"${"x".repeat(391)}`);
});

test("the outcome cut never splits a character", () => {
  // The JSON text starts with a quote, so a cut by code units would land inside an emoji.
  const cut = outcomeWords({ status: "fulfilled", value: "😀".repeat(500) });
  assert.equal(Array.from(cut).length, 400);
  assert.ok(!/[\uD800-\uDBFF]$/.test(cut), "ends in half a character");
  assert.equal(firstCharacters("short", 400), "short");
});

test("settledOutcomeWords resolves for answers and refusals alike", async () => {
  assert.equal(await settledOutcomeWords(Promise.resolve(undefined)), "saved to your policy");
  assert.equal(await settledOutcomeWords(Promise.reject("control_policy_write: busy")), "control_policy_write: busy");
  assert.equal(await settledOutcomeWords(Promise.resolve({ a: 1 })), '{"a":1}');
});

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  budgetWords,
  haltWords,
  policySummary,
  readinessWords,
  receiptLines,
  scanWords,
  storageLine,
} from "../../../ui/modules/agent/daemon.js";

test("the signed-stop line", () => {
  assert.equal(haltWords({ halt: { halted: false, reason: "x" } }), "");
  assert.equal(haltWords(null), "");
  assert.match(haltWords({ halt: { halted: true } }), /^Stopped by Wendlefax's signed stop: no reason was given — since its start\. /);
  assert.match(haltWords({ halt: { halted: true, reason: "recall", since: "2025-01-01" } }), /signed stop: recall — since 2025-01-01\. This machine takes no work/);
});

test("budget, policy and storage words", () => {
  const cases = [
    [null, "no consent"],
    [{}, "no consent (absent = 0)"],
    [{ storageBudgetBytes: 0 }, "0 — stores nothing"],
    [{ storageBudgetBytes: 5e9 }, "5.00 GB"],
  ];
  for (const [policy, words] of cases) assert.equal(budgetWords(policy), words);
  assert.equal(
    policySummary({ policy: { idleSeconds: 300, onlyOnAc: false, minBatteryPercent: 20, storageBudgetBytes: 120e9 } }),
    "idle 300s · any power · battery ≥ 20% · storage 120 GB",
  );
  assert.equal(policySummary({}), "policy not loaded");
  assert.equal(storageLine(null), "storage budget: daemon not connected");
  assert.equal(storageLine({ status: "ok" }), "storage budget: not accounted yet (first cycle)");
  assert.equal(storageLine({ storage: { phase: "unaccounted" } }), "storage budget: not accounted yet (first cycle)");
  assert.equal(
    storageLine({ storage: { phase: "accounted", budgetBytes: 20e9, usedBytes: 1.5e9, stores: { sealed: 1e9 } } }),
    "storage budget: 20.0 GB · used 1.50 GB · sealed 1.00 GB",
  );
  assert.equal(storageLine({ storage: { usedBytes: 0 } }), "storage budget: absent (no consent = 0) · used 0.00 GB");
});

test("the last eight receipts", () => {
  const receipts = Array.from({ length: 10 }, (_, i) => ({ event: `e${i}`, jobId: `j${i}` }));
  receipts.push({ status: "failed", assignmentId: "a1", cause: "out of memory" }, {});
  const lines = receiptLines({ receipts });
  assert.equal(lines.length, 8);
  assert.deepEqual(lines.at(-2), { head: "failed a1", cause: "out of memory" });
  assert.deepEqual(lines.at(-1), { head: "receipt", cause: null });
});

test("scan and readiness words", () => {
  assert.equal(scanWords({ status: "rejected", reason: "timed out" }), "scan unavailable: timed out");
  assert.equal(scanWords({ status: "fulfilled", value: { sensingError: "no gpu" } }), "scan finished; the daemon could not build a full vector: no gpu");
  assert.equal(scanWords({ status: "fulfilled", value: {} }), "scan finished; the daemon adopts this vector at its next heartbeat");
  assert.deepEqual(readinessWords(null), { verdict: "—", sentence: "the daemon has not answered yet" });
  assert.deepEqual(readinessWords({ answer: { status: "refused", code: "busy", cause: "later" } }), {
    verdict: "—",
    sentence: "the daemon refused the readiness read: busy — later",
  });
  assert.equal(
    readinessWords({ answer: { status: "refused", code: "unknown_control_verb", agentVersion: "0.9" } }).sentence,
    "This daemon (0.9) predates the readiness verb; the next update carries it.",
  );
  assert.deepEqual(
    readinessWords({
      answer: {
        status: "ok",
        readiness: { verdict: "attention", findings: [{ sentence: "a" }, { severity: "blocking", sentence: "b" }] },
      },
    }),
    { verdict: "Ready, with a note", sentence: "b" },
  );
});

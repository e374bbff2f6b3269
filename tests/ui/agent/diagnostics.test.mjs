import { test } from "node:test";
import assert from "node:assert/strict";

import {
  DIAGNOSTICS_DIGEST_CHANGED,
  DIAGNOSTICS_VIEW_FIRST,
  diagnosticsFailure,
  diagnosticsMode,
  diagnosticsStateLine,
  discardWords,
  frozenDigest,
  notAskingWords,
  reportViewWords,
  sendDecision,
  sendWords,
} from "../../../ui/modules/agent/diagnostics.js";

const DIGEST = "ab".repeat(32);
const OTHER = "cd".repeat(32);
const NOW = Date.parse("2025-01-01T12:00:00Z");

function status({ effective, mode = "ask", frozen = DIGEST } = {}) {
  return {
    status: "ok",
    policy: effective === undefined ? {} : { effectiveDiagnosticsMode: effective },
    diagnosticsReporting: {
      mode,
      pendingIncidents: 2,
      frozenReport: frozen === null ? null : { sha256: frozen, sizeBytes: 1234 },
      lastSent: null,
      supportOriginConfigured: true,
    },
  };
}

test("the mode: the policy's effective mode, else the reporting record's, else off", () => {
  const cases = [
    [status({ effective: "off", mode: "ask" }), "off"],
    [status({ effective: "ask", mode: "off" }), "ask"],
    [status({ mode: "ask" }), "ask"],
    [{ policy: { effectiveDiagnosticsMode: 3 }, diagnosticsReporting: { mode: "ask" } }, "ask"],
    [{ diagnosticsReporting: {} }, "off"],
    [{ status: "refused", code: "halted" }, "off"],
    [null, "off"],
  ];
  for (const [answer, mode] of cases) assert.equal(diagnosticsMode(answer), mode, JSON.stringify(answer));
});

test("the state line names the mode, incidents, frozen report, last sent report and origin", () => {
  assert.equal(
    diagnosticsStateLine(status(), NOW),
    `mode ask · 2 pending incidents · frozen report sha256 ${DIGEST} (1234 bytes) · ` +
      "nothing sent yet · support origin configured",
  );
  const sent = {
    diagnosticsReporting: {
      mode: "ask",
      pendingIncidents: 1,
      frozenReport: null,
      lastSent: { reportId: "rep-7", sentAt: "2025-01-01T10:00:00Z" },
      supportOriginConfigured: false,
    },
  };
  assert.equal(
    diagnosticsStateLine(sent, NOW),
    "mode ask · 1 pending incident · no frozen report · last sent report rep-7 2 h ago · " +
      "no support origin configured",
  );
  assert.equal(
    diagnosticsStateLine(null, NOW),
    "mode off · pending incidents unknown · frozen report unknown · last sent report unknown · " +
      "support origin unknown",
  );
  assert.equal(frozenDigest(status({ frozen: null })), null);
});

test("Send is enabled only for a shown digest, in mode ask, while the frozen report is that digest", () => {
  const cases = [
    ["nothing viewed yet", null, status(), { enabled: false, reason: DIAGNOSTICS_VIEW_FIRST }],
    ["viewed, mode ask, same digest", DIGEST, status(), { enabled: true, reason: "" }],
    [
      "Send pressed after the frozen report changed: disabled because the digests differ",
      DIGEST,
      status({ frozen: OTHER }),
      { enabled: false, reason: DIAGNOSTICS_DIGEST_CHANGED },
    ],
    ["the frozen report is gone", DIGEST, status({ frozen: null }), { enabled: false, reason: DIAGNOSTICS_DIGEST_CHANGED }],
    ["digests differ only in case", DIGEST.toUpperCase(), status(), { enabled: false, reason: DIAGNOSTICS_DIGEST_CHANGED }],
    ["the policy turned the record off", DIGEST, status({ effective: "off" }), { enabled: false, reason: notAskingWords("off") }],
    ["no status at all", DIGEST, null, { enabled: false, reason: notAskingWords("off") }],
  ];
  for (const [name, shown, answer, decision] of cases) {
    assert.deepEqual(sendDecision(shown, answer), decision, name);
  }
  assert.equal(DIAGNOSTICS_VIEW_FIRST, "View the report first — Send only sends bytes you have seen");
});

test("View shows the report and its line, or the daemon's refusal", () => {
  assert.deepEqual(
    reportViewWords({ status: "ok", reportText: "r", sha256: DIGEST, sizeBytes: 812, frozen: true }),
    {
      shown: true,
      reportText: "r",
      digest: DIGEST,
      words: `812 bytes · sha256 ${DIGEST} · frozen — Send sends exactly these bytes`,
    },
  );
  assert.equal(
    reportViewWords({ status: "ok", reportText: "", sha256: DIGEST, sizeBytes: 0, frozen: false }).words,
    `0 bytes · sha256 ${DIGEST} · not frozen — turn the record on to send`,
  );
  const refusals = [
    [{ status: "refused", code: "diagnostics_off", cause: "the record is off" }, "(diagnostics_off: the record is off)"],
    [{ status: "ok", sha256: DIGEST }, "(ok: no cause given)"],
    [{ status: "error" }, "(error: no cause given)"],
  ];
  for (const [answer, tail] of refusals) {
    assert.deepEqual(reportViewWords(answer), {
      shown: false,
      words: `the daemon refused to build a report ${tail}`,
    });
  }
  const unnamed = reportViewWords({ status: "ok", reportText: "r", frozen: true });
  assert.equal(unnamed.digest, null, "an answer without a digest leaves nothing to send");
  assert.equal(unnamed.words, "? bytes · sha256 ? · frozen — Send sends exactly these bytes");
});

test("Send and Discard outcomes, and a failed call after the panel's prefix", () => {
  assert.deepEqual(sendWords({ status: "ok", transport: "https", reportId: "rep-9" }), {
    sent: true,
    words: "sent over https · report rep-9 · quote this reportId when you ask for help",
  });
  assert.deepEqual(sendWords({ status: "refused", code: "digest_mismatch", cause: "changed" }), {
    sent: false,
    words: "the daemon refused to send the report (digest_mismatch: changed)",
  });
  const discards = [
    [{ status: "ok", incidents: 1, frozen: false }, "discarded 1 incident; your sent record stays"],
    [{ status: "ok", incidents: 3, frozen: true }, "discarded 3 incidents and the frozen report; your sent record stays"],
    [{ status: "ok", incidents: 0 }, "discarded 0 incidents; your sent record stays"],
    [{ status: "refused", code: "busy" }, "the daemon refused to discard the record (busy: no cause given)"],
  ];
  for (const [answer, words] of discards) assert.equal(discardWords(answer), words);
  assert.equal(diagnosticsFailure("Command control_diagnostics_show not found"), "diagnostics: Command control_diagnostics_show not found");
  assert.equal(diagnosticsFailure(new Error("boom")), "diagnostics: boom");
});

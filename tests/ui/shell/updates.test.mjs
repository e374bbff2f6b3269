// The Updates section's words and decisions: the update lane's line, each press's sentence,
// an installed package's services, the restart wait and which buttons may be pressed.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  packageInstallWords,
  packageUpdateLine,
  restartProgress,
  restartTarget,
  updateButtons,
  updateVerb,
  updateVerbWords,
} from "../../../ui/modules/shell/updates.js";
import { platformVocabulary } from "../../../ui/modules/common/strings.js";

const INSTALL = platformVocabulary("Linux machine").packageInstall;

test("the package update line says what the update lane last found", () => {
  const running = { agentVersion: "0.1.49", releaseSequence: 49 };
  const candidate = { packageVersion: "0.1.50", releaseSequence: 50, sizeBytes: 48_200_000 };
  const line = (fields) => packageUpdateLine({ state: "idle", supported: true, running, ...fields }, INSTALL);
  const cases = [
    [packageUpdateLine(null, INSTALL), "the package update has not reported yet"],
    [line({ state: "starting" }), "the package update has not reported yet"],
    [line({ supported: false, reason: "a source build" }), "this machine's package does not update here — a source build"],
    [line({ supported: false }), "this machine's package does not update here — no reason was given"],
    [line({ nextCheckAt: "2026-01-01T06:00:00Z" }), "no check yet — the next one at 2026-01-01T06:00:00Z"],
    [line({}), "no check yet — only when you click Check now (updates are off)"],
    [
      line({ lastCheck: { code: "available", candidate } }),
      "Wendlefax 0.1.50 is available (sequence 50, 48.2 MB) — Download & verify fetches it",
    ],
    [
      line({ lastCheck: { code: "up_to_date" } }),
      "up to date — Wendlefax 0.1.49 (sequence 49) is the newest the update lane signs",
    ],
    [
      line({ lastCheck: { code: "not_newer", candidate: { releaseSequence: 47 } } }),
      "this machine runs a newer Wendlefax (sequence 49) than the update lane signs (sequence 47)",
    ],
    [
      line({ lastCheck: { code: "same_sequence_different_build" } }),
      "this machine runs a different build of the same release (sequence 49)",
    ],
    [line({ lastCheck: { code: "absent" } }), "the update lane carries no Wendlefax package for this machine yet"],
    [line({ lastCheck: { code: "unconfigured" } }), "this install names no update lane, so nothing is checked"],
    [line({ lastCheck: { code: "failed", cause: "timed out" } }), "the last check failed (timed out); nothing changed"],
    [
      line({ lastCheck: { code: "signature_bad", cause: "key 3" } }),
      "the update lane could not answer — signature_bad (key 3); nothing changed",
    ],
    [
      line({ state: "checking", lastCheck: { code: "absent" } }),
      "the update lane carries no Wendlefax package for this machine yet · checking the update lane…",
    ],
    [
      line({
        state: "staging",
        lastCheck: { code: "absent" },
        lastOutcome: { code: "package_update_digest_mismatch", cause: "sha256" },
      }),
      "the update lane carries no Wendlefax package for this machine yet · downloading and verifying… " +
        "· the last download was refused: package_update_digest_mismatch (sha256)",
    ],
    [
      line({
        lastCheck: { code: "absent" },
        staged: { packageVersion: "0.1.50", sha256: "ab".repeat(31) + "c0de" },
        lastOutcome: { code: "staged" },
      }),
      "the update lane carries no Wendlefax package for this machine yet · Wendlefax 0.1.50 downloaded " +
        "and verified (sha256 …c0de) — Install update asks for your password, installs it, and restarts " +
        "this machine's hub (where it runs one) and then its daemon on it; open Wendlefax again to finish",
    ],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test("each press says its outcome: refused, queued, already queued or restarting", () => {
  const check = updateVerb("check", true);
  assert.deepEqual(check, {
    command: "control_package_update_check",
    pending: "asking the update lane for a newer Wendlefax for this machine…",
  });
  assert.equal(updateVerb("check", false).command, "control_update_check");
  assert.equal(updateVerb("apply", true), null, "Install & restart belongs to the daemon lane");
  const ok = (value) => ({ status: "fulfilled", value });
  const cases = [
    [ok({ status: "refused", code: "update_busy" }), null, "the daemon refused (update_busy)"],
    [ok({ status: "refused" }), null, "the daemon refused (?)"],
    [ok({ status: "ok" }), null, `${check.pending} — queued for the daemon's next tick`],
    [ok({ status: "ok", alreadyPending: true }), "0.2 · sequence 2", `${check.pending} (already queued)`],
    [ok({ status: "ok" }), "0.2 · sequence 2", "restarting into 0.2 · sequence 2…"],
    [{ status: "rejected", reason: "control response was not JSON" }, null, "updates: control response was not JSON"],
  ];
  for (const [settlement, target, words] of cases) {
    assert.equal(updateVerbWords(settlement, check.pending, target, null), words);
  }
  assert.match(
    updateVerbWords(ok({ status: "refused", code: "update_lane_unix_only" }), check.pending, null, "https://updates.example"),
    /installer from the update lane at https:\/\/updates\.example and run it$/,
  );
});

test("a restart names what it restarts into and ends its wait on the daemon's word or after a minute", () => {
  const updates = { staged: { agentVersion: "0.2.0", releaseSequence: 52 }, previous: {} };
  assert.equal(restartTarget("apply", updates), "0.2.0 · sequence 52");
  assert.equal(restartTarget("rollback", updates), "the previous daemon · sequence ?");
  assert.equal(restartTarget("restart", updates), "the installed daemon");
  assert.equal(restartTarget("check", updates), null);
  const software = { agentVersion: "0.2.0", releaseSequence: 52 };
  assert.equal(restartProgress({ ...software, launchedVia: "login" }, 0, 59_999), null);
  assert.equal(
    restartProgress({ ...software, launchedVia: "trampoline" }, 0, 1_000),
    "running 0.2.0 · sequence 52 (launched via trampoline)",
  );
  assert.equal(
    restartProgress({ ...software, launchedVia: "login" }, 0, 60_000),
    "came back as 0.2.0 · sequence 52 — the update did not take (see receipts)",
  );
});

test("an installed package says which services restarted on it", () => {
  const installed = (fields) => ({ status: "fulfilled", value: { status: "installed", ...fields } });
  const cases = [
    [
      installed({ hubRestarted: true, daemonRestarted: true }),
      "Wendlefax 0.1.50 is installed; this machine's hub restarted on it first; this machine's " +
        "daemon restarted on it; open Wendlefax again to finish",
    ],
    [
      installed({ hubRestarted: false, hubRestartError: "unit failed", daemonRestarted: false }),
      "Wendlefax 0.1.50 is installed; this machine's hub did not restart (unit failed) — Restart the " +
        "hub on the readiness card; this machine's daemon did not restart (no reason was given) — it " +
        "runs the new version from its next start; open Wendlefax again to finish",
    ],
    [
      installed({ hubRestarted: null, daemonRestarted: null }),
      "Wendlefax 0.1.50 is installed; this machine's daemon was not running as its service, so it " +
        "was not started — it runs the new version from its next start; open Wendlefax again to finish",
    ],
    [{ status: "fulfilled", value: { status: "pending" } }, "the installer answered pending"],
    [{ status: "fulfilled", value: {} }, "the installer answered ?"],
    [
      { status: "rejected", reason: "package_update_install_declined: the password prompt was dismissed" },
      "update: package_update_install_declined: the password prompt was dismissed",
    ],
  ];
  for (const [settlement, words] of cases) assert.equal(packageInstallWords(settlement, "0.1.50"), words);
});

test("the buttons follow the lane and what the daemon reports", () => {
  const status = {
    packageUpdate: { state: "idle", lastCheck: { code: "available" }, staged: { path: "/x.deb" } },
    updates: { available: {}, staged: null },
  };
  const pkg = updateButtons(status, true);
  assert.deepEqual(
    Object.fromEntries(Object.entries(pkg).map(([name, view]) => [name, [view.shown, view.enabled]])),
    {
      check: [true, true],
      stage: [true, true],
      packageInstall: [true, true],
      apply: [false, false],
      rollback: [false, false],
      restart: [false, true],
    },
  );
  assert.equal(updateButtons({ packageUpdate: { state: "checking", lastCheck: { code: "available" } } }, true).stage.enabled, false);
  const daemon = updateButtons(status, false);
  assert.deepEqual([daemon.stage.enabled, daemon.apply.enabled, daemon.rollback.enabled], [true, false, false]);
  assert.equal(daemon.packageInstall.shown, false);
});

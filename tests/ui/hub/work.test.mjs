// The Work section's words and the job group panel's words, then the section on the page's
// real markup: the list read, a test job watched to its end, a WebAssembly run's checks, the
// results, and the open group's panel with its cancel and stale answers.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  JOB_GROUP_WORDS,
  cancelConfirmWords,
  cancelOutcomeWords,
  groupCanCancel,
  groupPhaseWords,
  groupSummaryWords,
  isGroupId,
  jobRows,
  jobStateWords,
  openRefusalWords,
} from "../../../ui/modules/hub/job-groups.js";
import { actElsewhere } from "../../../ui/modules/hub/operator-views.js";
import {
  NO_GROUPS_YET,
  groupRow,
  listReadOutcome,
  resultsOutcome,
  resultsText,
  testJobEndWords,
  testJobRefusedWords,
  waitingWords,
  wasmEndWords,
  wasmFilesProblem,
  wasmRefusedWords,
} from "../../../ui/modules/hub/work.js";
import { deferred } from "../support/fake-clock.mjs";
import { startOnMarkup } from "../support/page-harness.mjs";

const GROUP = "5f0c2a9e-7b41-4d8e-a3c6-91e2d4b7f018";
const OTHER = "0a1b2c3d-1111-4222-8333-444455556666";
const ELSEWHERE = "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";

test("job states, phases and summaries read as the person expects", () => {
  const cases = [
    ["queued", "waiting for a machine", "warn"],
    ["accepted", "verified", "ok"],
    ["quarantined", "set aside: its result did not check out", "bad"],
    ["timed_out", "timed out; it may run again", "warn"],
    ["mystery", "mystery", "warn"],
    [undefined, "state not reported", "warn"],
  ];
  for (const [state, words, tone] of cases) assert.deepEqual(jobStateWords(state), { words, tone });

  const failed = { phase: "failed", shards: [{ state: "accepted" }, { state: "cancelled" }] };
  assert.equal(groupPhaseWords(failed), "cancelled");
  assert.equal(groupPhaseWords({ phase: "failed", shards: [{ state: "failed_exhausted" }] }),
    "ended without every job verified");
  assert.equal(groupPhaseWords({ phase: "completed" }), "finished — every job verified");
  assert.equal(groupPhaseWords({}), "state not reported");
  assert.equal(groupSummaryWords(failed), "cancelled · 1 of 2 jobs verified");
  assert.equal(groupSummaryWords({ phase: "running", shards: [{ state: "running" }] }),
    "running · 0 of 1 job verified");
  assert.equal(groupCanCancel({ phase: "running" }), true);
  assert.equal(groupCanCancel({ phase: "completed" }), false);
});

test("group ids open only in the lower-case hyphenated pattern", () => {
  assert.equal(isGroupId(GROUP), true);
  assert.equal(isGroupId(GROUP.toUpperCase()), false);
  assert.equal(isGroupId(GROUP.replaceAll("-", "")), false);
  assert.equal(isGroupId("-".repeat(36)), false);
  assert.equal(isGroupId(null), false);
});

test("the cancel confirmation and outcome words", () => {
  assert.equal(
    cancelConfirmWords({ shards: [{ state: "running" }, { state: "queued" }, { state: "accepted" }] }),
    "Cancel this job group? 2 jobs that have not finished stop now and will not run again. 1 verified job keeps its result. This cannot be undone.",
  );
  assert.equal(
    cancelConfirmWords({ shards: [{ state: "timed_out" }] }),
    "Cancel this job group? No job is running right now; cancelling ends the group, so none runs again. No job is verified yet, so no result is kept. This cannot be undone.",
  );
  const outcomes = [
    [{ httpStatus: 202, body: { status: "cancelled", cancelledShards: 2 } },
      "Cancelled. 2 jobs stopped and will not run again; verified results are kept."],
    [{ httpStatus: 202, body: { status: "cancelled", cancelledShards: 1 } },
      "Cancelled. 1 job stopped and will not run again; verified results are kept."],
    [{ httpStatus: 202, body: { status: "cancelled" } },
      "Cancelled. No job was still running; verified results are kept."],
    [{ httpStatus: 409, body: { code: "finished" } }, "The hub did not cancel this group (it answered 409)."],
    [{ httpStatus: 404 }, JOB_GROUP_WORDS.gone],
    [{ httpStatus: 403 }, JOB_GROUP_WORDS.cancelRefused],
    [null, "The hub did not cancel this group (it answered nothing)."],
  ];
  for (const [answer, words] of outcomes) assert.equal(cancelOutcomeWords(answer), words);
  assert.equal(openRefusalWords({ httpStatus: 200, body: {} }), null);
  assert.equal(openRefusalWords({ httpStatus: 200 }), "The hub did not show this group (it answered 200).");
  assert.equal(openRefusalWords({ httpStatus: 403 }), JOB_GROUP_WORDS.notAllowed);
});

test("job rows sort by shard then replica and name replicas only when there are several", () => {
  const record = {
    replicaCount: 2,
    shards: [
      { shardIndex: 1, replicaIndex: 1, state: "accepted", outputDigest: "sha256:ab" },
      { shardIndex: 1, replicaIndex: 0, state: "running", outputDigest: null },
      { shardIndex: 0, state: "queued" },
    ],
  };
  assert.deepEqual(jobRows(record).map((row) => [row.label, row.state.words, row.result]), [
    ["shard 0 · replica ?", "waiting for a machine", "—"],
    ["shard 1 · replica 0", "running", "—"],
    ["shard 1 · replica 1", "verified", "result kept"],
  ]);
  assert.equal(jobRows({ shards: [{ shardIndex: 3 }] })[0].label, "shard 3");
});

test("a list read: selection, subtitle and refusals", () => {
  const listed = { httpStatus: 200, body: { groups: [{ groupId: GROUP }, { groupId: OTHER }] } };
  let outcome = listReadOutcome({ status: "fulfilled", value: listed }, null, null);
  assert.equal(outcome.selected, GROUP);
  assert.equal(outcome.sub, "2 recent groups · accepted = verified server-side by the workload's verifier");
  outcome = listReadOutcome({ status: "fulfilled", value: listed }, OTHER, null);
  assert.equal(outcome.selected, OTHER);
  outcome = listReadOutcome({ status: "fulfilled", value: { httpStatus: 200, body: { groups: [{ groupId: OTHER }] } } }, "gone", null);
  assert.equal(outcome.selected, OTHER);
  assert.equal(outcome.sub, "1 recent group · accepted = verified server-side by the workload's verifier");
  outcome = listReadOutcome({ status: "fulfilled", value: { httpStatus: 503, body: { code: "db_down" } } }, GROUP, null);
  assert.deepEqual(outcome, { groups: null, selected: GROUP, sub: "job groups: hub answered 503 (db_down)", elsewhere: false });
  outcome = listReadOutcome({ status: "fulfilled", value: {} }, null, null);
  assert.equal(outcome.sub, "job groups: hub answered ? (no list)");
  outcome = listReadOutcome({ status: "rejected", reason: ELSEWHERE }, null, "atlas");
  assert.deepEqual(outcome.groups, []);
  assert.equal(outcome.sub, "This view lives on atlas, the machine that started your pool. Open Wendlefax there to see it.");
  outcome = listReadOutcome({ status: "rejected", reason: "the hub is unreachable" }, null, null);
  assert.equal(outcome.groups, null);
  assert.equal(outcome.sub, "job groups: the hub is unreachable");
});

test("list rows and the words of a watch, a test job and a run", () => {
  const row = groupRow({ groupId: GROUP, workloadName: "personal.wasm-abc", workloadVersion: "1.0.0",
    acceptedShards: 1, shardCount: 2, phase: "failed" }, GROUP);
  assert.deepEqual(row.cells, ["5f0c2a9e", "personal.wasm-abc 1.0.0", "1 / 2 verified"]);
  assert.deepEqual(row.phase, { words: "failed", tone: "bad" });
  assert.equal(row.selected, true);
  assert.equal(row.open.name, "Open job group personal.wasm-abc · 5f0c2a9e");
  const bare = groupRow({ groupId: OTHER }, GROUP);
  assert.deepEqual(bare.cells, ["0a1b2c3d", "?", "0 / ? verified"]);
  assert.deepEqual(bare.phase, { words: "?", tone: "warn" });
  assert.equal(bare.open.label, "workload · 0a1b2c3d");

  assert.equal(waitingWords(GROUP, { acceptedShards: 1, shardCount: 3, terminalShards: 2 }),
    "group 5f0c2a9e running · 1 of 3 verified · 2 settled");
  assert.equal(waitingWords(GROUP, null), "group 5f0c2a9e running · 0 of ? verified · 0 settled");
  assert.equal(testJobRefusedWords({ httpStatus: 409, body: { code: "no_nodes" } }),
    "the hub refused the test job (409): no_nodes");
  assert.equal(testJobRefusedWords({}), "the hub refused the test job (?): unknown");
  assert.match(testJobEndWords(GROUP, { phase: "completed", acceptedShards: 1, shardCount: 1 }),
    /^test job 5f0c2a9e completed — 1 of 1 verified by the hub's sha256-manifest verifier/);
  assert.equal(testJobEndWords(GROUP, null),
    "test job 5f0c2a9e ended unsettled — 0 of ? verified (a node must be live and eligible to pick it up)");
  assert.equal(wasmRefusedWords({ httpStatus: 400, body: { code: "too_big", shardIndex: 3 } }),
    "the hub refused the run (400): too_big (shard 3)");
  assert.equal(wasmEndWords(GROUP, { phase: "running", acceptedShards: 2, shardCount: 5 }),
    "group 5f0c2a9e running — 2 of 5 verified; Fetch results writes the accepted outputs");
  assert.equal(actElsewhere(null),
    "This is done on the machine that started your pool. Open Wendlefax there to do it.");
});

test("files are checked in order against the bound of this path", () => {
  const module = { name: "m.wasm", size: 675_000 };
  assert.equal(wasmFilesProblem(null, []), "choose a .wasm module first");
  assert.equal(wasmFilesProblem(module, []), "choose at least one input file — each becomes one shard");
  assert.equal(wasmFilesProblem(module, [{ name: "a", size: 1 }]), null);
  assert.equal(wasmFilesProblem(module, [{ name: "a", size: 1 }, { name: "empty.txt", size: 0 }]),
    "empty.txt is 0 bytes — each file must be 1 through 675,000 bytes on this path");
  assert.equal(wasmFilesProblem({ name: "big.wasm", size: 675_001 }, [{ name: "e", size: 0 }]),
    "big.wasm is 675001 bytes — each file must be 1 through 675,000 bytes on this path");
});

test("results read one paragraph per shard", () => {
  const answer = {
    directory: "/home/p/Downloads/Wendlefax-results/x",
    phase: "completed",
    results: [
      { fetched: true, shardIndex: 0, sizeBytes: 5, digest: "sha256:0123456789abcdef0123456789", path: "/r/shard-0.out", preview: "hello" },
      { fetched: false, shardIndex: 1, state: "accepted" },
      { fetched: false, shardIndex: 2, httpStatus: 403 },
    ],
  };
  assert.equal(resultsText(answer),
    "shard 0: 5 bytes · sha256:0123456789abcdef… → /r/shard-0.out\nhello\n\n" +
    "shard 1: accepted — verified by the hub; this workload returns no output file\n\n" +
    "shard 2: ? — no accepted output");
  assert.equal(resultsText({ results: [] }), "no shards");
  assert.equal(resultsOutcome(GROUP, answer),
    "results for 5f0c2a9e (completed) written under /home/p/Downloads/Wendlefax-results/x");
});

// --- The section on the page ---------------------------------------------------------------

function listAnswer(groups) {
  return { httpStatus: 200, body: { groups } };
}

test("the page lists groups at start and selects the first", async () => {
  const page = startOnMarkup({
    hub_job_groups: listAnswer([
      { groupId: GROUP, workloadName: "w", shardCount: 2, acceptedShards: 1, phase: "running" },
      { groupId: OTHER, phase: "completed" },
    ]),
  });
  await page.clock.flush();
  assert.equal(page.text("work-sub"), "2 recent groups · accepted = verified server-side by the workload's verifier");
  const rows = page.byId("group-rows").children;
  assert.equal(rows.length, 2);
  assert.equal(rows[0].getAttribute("class"), "selected");
  assert.equal(page.started.work.selectedGroupId(), GROUP);
  // Read again every 10 s.
  const before = page.named("hub_job_groups").length;
  await page.clock.advance(10_000);
  assert.equal(page.named("hub_job_groups").length, before + 1);
  page.started.stopTimers();
});

test("an empty list says how to start one", async () => {
  const page = startOnMarkup({ hub_job_groups: listAnswer([]) });
  await page.clock.flush();
  assert.deepEqual(page.rows("group-rows"), [NO_GROUPS_YET]);
  page.started.stopTimers();
});

test("a test job is watched until it settles, and Escape keeps Depth while it runs", async () => {
  let phase = "running";
  const page = startOnMarkup({
    hub_job_groups: () => listAnswer([{ groupId: GROUP, phase, shardCount: 1, acceptedShards: phase === "completed" ? 1 : 0 }]),
    hub_run_test_job: { httpStatus: 202, body: { groupId: GROUP } },
  });
  await page.clock.flush();
  page.openSection("work");
  const escape = () => page.byId("test-job-button").dispatch("keydown", { key: "Escape" });
  page.byId("test-job-button").click();
  await page.clock.flush();
  assert.equal(page.started.work.busy(), true);
  assert.equal(page.text("submit-outcome"), "group 5f0c2a9e running · 0 of 1 verified · 0 settled");
  escape();
  assert.equal(page.byId("depth").hidden, false, "Depth stays while the job is watched");
  phase = "completed";
  await page.clock.advance(2_000);
  assert.equal(page.started.work.busy(), false);
  escape();
  assert.equal(page.byId("depth").hidden, true, "once it settled, Escape leaves Depth again");
  assert.match(page.text("submit-outcome"), /^test job 5f0c2a9e completed — 1 of 1 verified/);
  page.started.stopTimers();
});

test("a run that stays running is watched for ten minutes, then reported as it stands", async () => {
  const files = { module: { name: "m.wasm", size: 3 }, inputs: [{ name: "a.txt", size: 2 }] };
  const page = startOnMarkup(
    {
      hub_job_groups: listAnswer([{ groupId: GROUP, phase: "running", shardCount: 1, acceptedShards: 0 }]),
      hub_wasm_submit: { httpStatus: 202, body: { groupId: GROUP }, workloadName: "personal.wasm-0123" },
    },
    { readFile: async (file) => new TextEncoder().encode(file.name === "m.wasm" ? "abc" : "hi") },
  );
  page.byId("wasm-module").files = [files.module];
  page.byId("wasm-inputs").files = files.inputs;
  await page.clock.flush();
  page.byId("wasm-submit-button").click();
  await page.clock.flush();
  const submitted = page.named("hub_wasm_submit");
  assert.equal(submitted.length, 1);
  assert.deepEqual(submitted[0].payload, { moduleBase64: "YWJj", inputs: [["a.txt", "aGk="]], name: null });
  await page.clock.advance(10 * 60_000 + 2_000);
  assert.equal(page.started.work.busy(), false);
  assert.equal(page.text("submit-outcome"),
    "group 5f0c2a9e running — 0 of 1 verified; Fetch results writes the accepted outputs");
  page.started.stopTimers();
});

test("a run with an empty input file stops naming it and sends nothing", async () => {
  const page = startOnMarkup({ hub_job_groups: listAnswer([]) });
  page.byId("wasm-module").files = [{ name: "m.wasm", size: 675_000 }];
  page.byId("wasm-inputs").files = [{ name: "a", size: 1 }, { name: "empty.bin", size: 0 }];
  await page.press("wasm-submit-button");
  assert.equal(page.text("submit-outcome"),
    "empty.bin is 0 bytes — each file must be 1 through 675,000 bytes on this path");
  assert.equal(page.named("hub_wasm_submit").length, 0);
  page.started.stopTimers();
});

test("fetch results asks for a selection first, then shows what was written", async () => {
  const page = startOnMarkup({
    hub_job_groups: listAnswer([]),
    hub_job_group_results: {
      directory: "/h/Downloads/Wendlefax-results/g", groupId: GROUP, phase: "completed",
      results: [{ fetched: false, shardIndex: 0, state: "accepted" }],
    },
  });
  await page.clock.flush();
  await page.press("fetch-results-button");
  assert.equal(page.text("submit-outcome"), "select a group in the table first");
  page.table.hub_job_groups = listAnswer([{ groupId: GROUP, phase: "completed" }]);
  await page.started.work.refreshGroups();
  await page.press("fetch-results-button");
  assert.deepEqual(page.named("hub_job_group_results")[0].payload, { groupId: GROUP });
  assert.equal(page.byId("results-preview").hidden, false);
  assert.equal(page.text("results-preview"),
    "shard 0: accepted — verified by the hub; this workload returns no output file");
  assert.equal(page.text("submit-outcome"),
    "results for 5f0c2a9e (completed) written under /h/Downloads/Wendlefax-results/g");
  page.started.stopTimers();
});

test("the panel: an upper-case id calls nothing, a stale read is dropped, a cancel is confirmed", async () => {
  const first = deferred();
  const page = startOnMarkup({
    hub_job_groups: listAnswer([]),
    hub_job_group: [() => first.promise, { httpStatus: 200, body: { phase: "running", shards: [{ shardIndex: 0, state: "running" }] } }],
    hub_job_group_cancel: { httpStatus: 202, body: { status: "cancelled", cancelledShards: 1 } },
  });
  await page.clock.flush();
  const panel = page.started.jobGroups;
  panel.open({ groupId: GROUP.toUpperCase(), label: "x" });
  assert.equal(page.text("job-group-summary"), "That job group cannot be opened.");
  assert.equal(page.named("hub_job_group").length, 0);

  const stale = panel.open({ groupId: OTHER, label: "a" });
  const shown = panel.open({ groupId: GROUP, label: "w · 5f0c2a9e" });
  await shown;
  first.resolve({ httpStatus: 200, body: { phase: "completed", shards: [] } });
  await stale;
  assert.equal(page.text("job-group-heading"), "Job group · w · 5f0c2a9e");
  assert.equal(page.text("job-group-summary"), "running · 0 of 1 job verified");
  assert.equal(page.byId("job-group-cancel-button").hidden, false);

  await page.press("job-group-cancel-button");
  assert.equal(page.byId("job-group-confirm").hidden, false);
  assert.equal(page.doc.activeElement, page.byId("job-group-keep-button"));
  page.table.hub_job_group = { httpStatus: 200, body: { phase: "failed", shards: [{ shardIndex: 0, state: "cancelled" }] } };
  await page.press("job-group-confirm-button");
  await page.clock.flush();
  assert.deepEqual(page.named("hub_job_group_cancel")[0].payload, { groupId: GROUP });
  assert.equal(page.text("job-group-outcome"),
    "Cancelled. 1 job stopped and will not run again; verified results are kept.");
  assert.equal(page.text("job-group-summary"), "cancelled · 0 of 1 job verified");
  assert.equal(page.byId("job-group-cancel-button").hidden, true);
  // Escape inside the panel closes it and is not the page's: Depth stays.
  page.openSection("work");
  const escape = page.byId("job-group-close-button").dispatch("keydown", { key: "Escape" });
  assert.equal(escape.defaultPrevented, true);
  assert.equal(page.byId("job-group-panel").hidden, true);
  assert.equal(page.byId("depth").hidden, false);
  assert.equal(page.started.jobGroups.shownGroup(), null);
  assert.equal(page.doc.activeElement, page.byId("test-job-button"));
  page.started.stopTimers();
});

test("a joined device is told where the work lives", async () => {
  const page = startOnMarkup({
    hub_job_groups: new Error(ELSEWHERE),
    hub_run_test_job: new Error(ELSEWHERE),
  });
  await page.clock.flush();
  assert.deepEqual(page.rows("group-rows"), ["no job groups are listed on this device"]);
  await page.press("test-job-button");
  assert.equal(page.text("submit-outcome"),
    "This is done on the machine that started your pool. Open Wendlefax there to do it.");
  page.started.stopTimers();
});

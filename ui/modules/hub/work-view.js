// The Work section: the recent job groups list (read at start, every 10 s, while a submitted
// group is watched and after each cancel), Run test job, a WebAssembly run from picked files,
// Fetch results, and the open group's panel (job-groups-view.js) it hands a group to. One
// submission runs at a time (`busy()`), and while it runs Escape does not leave Depth. The
// words come from work.js.

import { base64OfBytes } from "../agent/sealed-files.js";
import { createTimers } from "../common/polling.js";
import { emptyTableRow } from "../common/empty-rows.js";
import {
  GROUP_COLUMNS,
  GROUP_WAIT_MILLISECONDS,
  GROUP_WAIT_PERIOD_MILLISECONDS,
  SELECT_A_GROUP,
  TEST_JOB_SUBMITTING,
  WORK_SUB_START,
  acceptedGroupId,
  emptyGroupsWords,
  findGroup,
  groupRow,
  groupSettled,
  listReadOutcome,
  readFailureWords,
  resultsOutcome,
  resultsText,
  submittedWords,
  testJobEndWords,
  testJobRefusedWords,
  uploadingWords,
  waitingWords,
  wasmEndWords,
  wasmFilesProblem,
  wasmRefusedWords,
} from "./work.js";
import { poolActWords } from "./operator-views.js";
import { describeError } from "../common/wording.js";
import { syncChildren } from "../common/view-dom.js";

export const WORK_IDS = Object.freeze({
  sub: "work-sub",
  rows: "group-rows",
  testJob: "test-job-button",
  wasmToggle: "wasm-toggle-button",
  fetchResults: "fetch-results-button",
  wasmPanel: "wasm-panel",
  wasmModule: "wasm-module",
  wasmInputs: "wasm-inputs",
  wasmSubmit: "wasm-submit-button",
  outcome: "submit-outcome",
  preview: "results-preview",
});

const ids = WORK_IDS;

async function readPickedFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

// `panel` is the open group's panel ({ open, refresh }); `hubName()` names the machine that
// started the pool; `readFile(file)` may replace how a picked file's bytes are read.
export function createWorkView({
  doc, invoke, element, setText, clock, timers = createTimers(clock), hubName, panel,
  readFile: givenReadFile,
}) {
  const readFile = givenReadFile ?? readPickedFile;
  let groups = [];
  let selectedGroupId = null;
  let workBusy = false;
  let elsewhere = false;

  const hub = () => hubName?.() ?? null;

  function select(groupId) {
    selectedGroupId = groupId;
    renderGroups();
  }

  function renderGroups() {
    const body = element(ids.rows);
    if (groups.length === 0) {
      const row = emptyTableRow(GROUP_COLUMNS, emptyGroupsWords(elsewhere), doc);
      row.className = "absent";
      body.replaceChildren(row);
      return;
    }
    // Each row is known by what it shows, so the same list keeps its rows (and an Open button's
    // focus) in place.
    const views = groups.map((group) => groupRow(group, selectedGroupId));
    syncChildren(body, views, (view) => JSON.stringify(view), (view) => {
      const row = doc.createElement("tr");
      if (view.selected) row.className = "selected";
      for (const text of view.cells) {
        const cell = doc.createElement("td");
        cell.textContent = text;
        row.appendChild(cell);
      }
      const state = doc.createElement("td");
      const chip = doc.createElement("span");
      chip.className = `chip ${view.phase.tone}`;
      chip.textContent = view.phase.words;
      state.appendChild(chip);
      row.appendChild(state);
      const action = doc.createElement("td");
      if (view.open !== null) {
        const button = doc.createElement("button");
        button.setAttribute("type", "button");
        button.className = "btn quiet";
        button.textContent = "Open";
        button.setAttribute("aria-label", view.open.name);
        button.dataset.groupId = view.id;
        button.addEventListener("click", (event) => {
          event.stopPropagation();
          select(view.id);
          panel.open({ groupId: view.id, label: view.open.label });
        });
        action.appendChild(button);
      }
      row.appendChild(action);
      row.addEventListener("click", () => {
        if (view.id !== null) select(view.id);
      });
      return row;
    });
  }

  async function refreshGroups() {
    const settlement = await settle(invoke("hub_job_groups"));
    const outcome = listReadOutcome(settlement, selectedGroupId, hub());
    setText(ids.sub, outcome.sub);
    if (outcome.groups !== null) {
      groups = outcome.groups;
      elsewhere = outcome.elsewhere;
      selectedGroupId = outcome.selected;
      renderGroups();
      if (settlement.status === "fulfilled") panel.refresh();
    }
    return outcome;
  }

  // Watches a submitted group until it is listed with another phase than "running", or for
  // ten minutes; gives its last row (or null).
  async function waitForGroup(groupId) {
    const watch = timers.pollUntil(
      GROUP_WAIT_PERIOD_MILLISECONDS,
      () => refreshGroups(),
      () => {
        const row = findGroup(groups, groupId);
        if (groupSettled(row)) return "done";
        setText(ids.outcome, waitingWords(groupId, row));
        return "waiting";
      },
      { limit: GROUP_WAIT_MILLISECONDS },
    );
    await watch.finished;
    return findGroup(groups, groupId);
  }

  async function runTestJob() {
    if (workBusy) return;
    workBusy = true;
    try {
      setText(ids.outcome, TEST_JOB_SUBMITTING);
      const answer = await invoke("hub_run_test_job");
      const groupId = acceptedGroupId(answer);
      if (groupId === null) {
        setText(ids.outcome, testJobRefusedWords(answer));
        return;
      }
      select(groupId);
      const row = await waitForGroup(groupId);
      setText(ids.outcome, testJobEndWords(groupId, row));
    } catch (error) {
      setText(ids.outcome, poolActWords(error, `test job: ${describeError(error)}`, hub()));
    } finally {
      workBusy = false;
    }
  }

  async function fileToBase64(file) {
    try {
      return base64OfBytes(await readFile(file));
    } catch {
      throw new Error(readFailureWords(file.name));
    }
  }

  async function submitWasm() {
    if (workBusy) return;
    const moduleFile = element(ids.wasmModule).files?.[0] ?? null;
    const inputFiles = Array.from(element(ids.wasmInputs).files ?? []);
    const problem = wasmFilesProblem(moduleFile, inputFiles);
    if (problem !== null) {
      setText(ids.outcome, problem);
      return;
    }
    workBusy = true;
    try {
      setText(ids.outcome, uploadingWords(moduleFile.name, inputFiles.length));
      const moduleBase64 = await fileToBase64(moduleFile);
      const inputs = [];
      for (const file of inputFiles) inputs.push([file.name, await fileToBase64(file)]);
      const answer = await invoke("hub_wasm_submit", { moduleBase64, inputs, name: null });
      const groupId = acceptedGroupId(answer);
      if (groupId === null) {
        setText(ids.outcome, wasmRefusedWords(answer));
        return;
      }
      select(groupId);
      setText(ids.outcome, submittedWords(groupId, answer, inputFiles.length));
      const row = await waitForGroup(groupId);
      setText(ids.outcome, wasmEndWords(groupId, row));
    } catch (error) {
      setText(ids.outcome, poolActWords(error, `wasm submit: ${describeError(error)}`, hub()));
    } finally {
      workBusy = false;
    }
  }

  async function fetchResults() {
    if (selectedGroupId === null) {
      setText(ids.outcome, SELECT_A_GROUP);
      return;
    }
    const groupId = selectedGroupId;
    try {
      const answer = await invoke("hub_job_group_results", { groupId });
      const preview = element(ids.preview);
      preview.textContent = resultsText(answer);
      preview.hidden = false;
      setText(ids.outcome, resultsOutcome(groupId, answer));
    } catch (error) {
      setText(ids.outcome, poolActWords(error, `fetch results: ${describeError(error)}`, hub()));
    }
  }

  // The control the panel's focus returns to: the list's Open button of that group while
  // the list shows it, else Run test job.
  function opener(groupId) {
    const buttons = element(ids.rows).querySelectorAll("button");
    for (const button of buttons) if (button.dataset.groupId === groupId) return button;
    return element(ids.testJob);
  }

  function wire() {
    setText(ids.sub, WORK_SUB_START);
    element(ids.testJob).addEventListener("click", () => runTestJob());
    element(ids.wasmToggle).addEventListener("click", () => {
      const form = element(ids.wasmPanel);
      form.hidden = !form.hidden;
    });
    element(ids.wasmSubmit).addEventListener("click", () => submitWasm());
    element(ids.fetchResults).addEventListener("click", () => fetchResults());
    renderGroups();
  }

  return {
    wire,
    refreshGroups,
    renderGroups,
    waitForGroup,
    runTestJob,
    submitWasm,
    fetchResults,
    opener,
    busy: () => workBusy,
    groups: () => groups,
    selectedGroupId: () => selectedGroupId,
  };
}

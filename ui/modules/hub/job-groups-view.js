// The open job group's panel in the Work section: its jobs, the cancel with its confirmation,
// and the close. A generation counter makes an answer that arrives after a newer open, a
// close or a newer read vanish without a trace; a busy flag admits one cancel at a time and
// blocks open and close meanwhile. The words come from job-groups.js.

import { emptyTableRow } from "../common/empty-rows.js";
import {
  JOB_GROUP_CANCEL_COMMAND,
  JOB_GROUP_COMMAND,
  JOB_GROUP_WORDS,
  cancelConfirmWords,
  cancelOutcomeWords,
  groupCanCancel,
  groupSummaryWords,
  isGroupId,
  jobRows,
  openRefusalWords,
} from "./job-groups.js";
import { actElsewhere } from "./operator-views.js";
import { viewsElsewhere } from "../agent/probes.js";
import { viewElsewhere } from "./roster.js";
import { describeError } from "../common/wording.js";

export const JOB_GROUP_IDS = Object.freeze({
  panel: "job-group-panel",
  heading: "job-group-heading",
  summary: "job-group-summary",
  rows: "job-group-job-rows",
  cancel: "job-group-cancel-button",
  close: "job-group-close-button",
  confirm: "job-group-confirm",
  confirmWords: "job-group-confirm-words",
  keep: "job-group-keep-button",
  confirmCancel: "job-group-confirm-button",
  outcome: "job-group-outcome",
});

const ids = JOB_GROUP_IDS;
const JOB_COLUMNS = 3;

// `hubName()` names the machine that started the pool (or null); `changed()` is called after
// every cancel; `opener(groupId)` gives the control the focus returns to on close.
export function createJobGroupsView({ doc, invoke, hubName, changed, opener }) {
  const get = (id) => {
    const found = doc.getElementById(id);
    if (!found) throw new Error(`Missing job group element: ${id}`);
    return found;
  };

  let target = null;
  let record = null;
  let generation = 0;
  let busy = false;

  const hub = () => hubName?.() ?? null;

  function setButtonsDisabled(disabled) {
    for (const id of [ids.cancel, ids.close, ids.keep, ids.confirmCancel]) get(id).disabled = disabled;
  }

  function hideConfirm() {
    const confirm = get(ids.confirm);
    let focusInside = false;
    for (let node = doc.activeElement; node; node = node.parentElement) {
      if (node === confirm) focusInside = true;
    }
    confirm.hidden = true;
    if (focusInside) get(ids.close).focus();
  }

  function redraw() {
    const rows = record === null ? [] : jobRows(record);
    const body = get(ids.rows);
    if (record !== null && rows.length === 0) {
      const row = emptyTableRow(JOB_COLUMNS, JOB_GROUP_WORDS.noJobs, doc);
      row.className = "absent";
      body.replaceChildren(row);
    } else {
      body.replaceChildren(
        ...rows.map((job) => {
          const row = doc.createElement("tr");
          const label = doc.createElement("td");
          label.textContent = job.label;
          const state = doc.createElement("td");
          const chip = doc.createElement("span");
          chip.className = `chip ${job.state.tone}`;
          chip.textContent = job.state.words;
          state.appendChild(chip);
          const result = doc.createElement("td");
          result.textContent = job.result;
          row.appendChild(label);
          row.appendChild(state);
          row.appendChild(result);
          return row;
        }),
      );
    }
    const cancellable = target !== null && record !== null && groupCanCancel(record);
    get(ids.cancel).hidden = !cancellable;
    if (!cancellable) hideConfirm();
  }

  async function read() {
    if (target === null) return;
    generation += 1;
    const mine = generation;
    let settled;
    try {
      settled = { answer: await invoke(JOB_GROUP_COMMAND, { groupId: target.groupId }) };
    } catch (error) {
      settled = { error };
    }
    if (mine !== generation) return;
    if ("error" in settled) {
      record = null;
      get(ids.summary).textContent = viewsElsewhere(settled.error)
        ? viewElsewhere(hub())
        : `The hub could not be asked: ${describeError(settled.error)}`;
    } else {
      const refusal = openRefusalWords(settled.answer);
      if (refusal !== null) {
        record = null;
        get(ids.summary).textContent = refusal;
      } else {
        record = settled.answer.body;
        get(ids.summary).textContent = groupSummaryWords(record);
      }
    }
    redraw();
  }

  function open(given) {
    if (busy) return null;
    generation += 1;
    record = null;
    get(ids.confirm).hidden = true;
    get(ids.outcome).textContent = "";
    get(ids.rows).replaceChildren();
    get(ids.cancel).hidden = true;
    get(ids.panel).hidden = false;
    const heading = get(ids.heading);
    if (!isGroupId(given?.groupId)) {
      target = null;
      heading.textContent = JOB_GROUP_WORDS.heading;
      get(ids.summary).textContent = JOB_GROUP_WORDS.badId;
      heading.focus();
      return null;
    }
    target = { groupId: given.groupId, label: given.label };
    heading.textContent = `${JOB_GROUP_WORDS.heading} · ${given.label}`;
    get(ids.summary).textContent = JOB_GROUP_WORDS.reading;
    heading.focus();
    return read();
  }

  function close() {
    if (busy) return;
    const shown = target?.groupId ?? null;
    target = null;
    record = null;
    generation += 1;
    get(ids.confirm).hidden = true;
    get(ids.panel).hidden = true;
    get(ids.outcome).textContent = "";
    get(ids.rows).replaceChildren();
    opener?.(shown)?.focus();
  }

  function askCancel() {
    if (busy || target === null || record === null || !groupCanCancel(record)) return;
    get(ids.confirmWords).textContent = cancelConfirmWords(record);
    get(ids.outcome).textContent = "";
    get(ids.confirm).hidden = false;
    get(ids.keep).focus();
  }

  function keep() {
    if (busy) return;
    get(ids.confirm).hidden = true;
    get(ids.outcome).textContent = JOB_GROUP_WORDS.kept;
    const cancel = get(ids.cancel);
    (cancel.hidden ? get(ids.close) : cancel).focus();
  }

  async function confirmCancel() {
    if (busy || target === null) return;
    if (record === null || !groupCanCancel(record)) {
      hideConfirm();
      get(ids.outcome).textContent = JOB_GROUP_WORDS.finished;
      return;
    }
    const groupId = target.groupId;
    busy = true;
    setButtonsDisabled(true);
    get(ids.outcome).textContent = JOB_GROUP_WORDS.cancelling;
    let words;
    try {
      words = cancelOutcomeWords(await invoke(JOB_GROUP_CANCEL_COMMAND, { groupId }));
    } catch (error) {
      words = viewsElsewhere(error)
        ? actElsewhere(hub())
        : `The hub could not be asked: ${describeError(error)}`;
    }
    get(ids.outcome).textContent = words;
    busy = false;
    setButtonsDisabled(false);
    get(ids.confirm).hidden = true;
    changed?.();
    get(ids.close).focus();
    if (target?.groupId === groupId) await read();
  }

  function refresh() {
    if (target === null || busy) return null;
    return read();
  }

  function wire() {
    get(ids.cancel).addEventListener("click", () => askCancel());
    get(ids.keep).addEventListener("click", () => keep());
    get(ids.confirmCancel).addEventListener("click", () => confirmCancel());
    get(ids.close).addEventListener("click", () => close());
    get(ids.panel).addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      // The panel's own: Escape here never leaves the Depth view.
      event.preventDefault();
      if (busy) return;
      if (!get(ids.confirm).hidden) keep();
      else close();
    });
  }

  return {
    wire,
    open,
    close,
    refresh,
    shownGroup: () => target?.groupId ?? null,
    busy: () => busy,
  };
}

// The main page's one call: the panel made and wired once. options: { hubName, changed,
// opener, doc? }.
export function wireJobGroups(invoke, options = {}) {
  const { doc = globalThis.document, ...rest } = options;
  const view = createJobGroupsView({ doc, invoke, ...rest });
  view.wire();
  return view;
}

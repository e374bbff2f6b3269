// The consent rails on the page: one switch per consent in the door panel it belongs to (below
// the door's summary), the update and diagnostics modes, and the share ceilings of Consent
// rails. Each change writes the whole policy through control_policy_write (a plain write: the
// policy alone, aimed at the policy target the status named) and reads the status again; each
// status answer redraws every control. Which field a control patches and what its outcome
// line says live in consent-rails.js.

import {
  CEILINGS,
  ceilingsFailureWords,
  ceilingsNext,
  ceilingsOutcomeWords,
  ceilingsShown,
  RAILS,
  railFailureWords,
  railNotice,
  railOutcomeWords,
  railPatch,
  railShown,
  railsWritable,
} from "./consent-rails.js";
import { consentPolicy, policyEditOf, requireCurrentPolicyEdit } from "./consent-policy.js";

// The control of each rail, by its key in RAILS.
export const CONSENT_RAILS_IDS = Object.freeze({
  agentAccess: "rail-agent-access",
  nativeJobs: "rail-native-jobs",
  teach: "rail-teach",
  appConnections: "rail-app-connections",
  engineDoor: "rail-engine-door",
  engineDoorLmStudio: "rail-engine-door-lm-studio",
  engineDoorOllama: "rail-engine-door-ollama",
  engineModels: "rail-engine-models",
  engineServe: "rail-engine-serve",
  engineExternalInference: "rail-engine-external-inference",
  compatibilityPorts: "rail-compatibility-ports",
  mesh: "rail-mesh",
  awayHubAccess: "rail-away-hub-access",
  guestHubAccess: "rail-guest-hub-access",
  agentMessagingSend: "rail-agent-messaging-send",
  agentMessagingInbound: "rail-agent-messaging-inbound",
  updates: "rail-updates",
  diagnostics: "rail-diagnostics",
});

// The outcome line of each group of controls (a door panel, or a mode).
export const RAIL_OUTCOME_IDS = Object.freeze(
  Object.fromEntries(RAILS.map((control) => [control.group, `rail-${control.group}-outcome`])),
);

export const SHARE_CEILINGS_IDS = Object.freeze({
  form: "share-ceilings-form",
  gpuPercent: "ceiling-gpu",
  cpuPercent: "ceiling-cpu",
  ramPercent: "ceiling-ram",
  diskPercent: "ceiling-disk",
  apply: "share-ceilings-apply",
  outcome: "share-ceilings-outcome",
});

const ceilingIds = SHARE_CEILINGS_IDS;

export function createConsentRailsView({
  invoke, element, setText, capturePolicyEdit, lastStatus, offerNotice, platformWord,
  policyEditCurrent, refreshStatus,
}) {
  // Groups with a write under way: their controls stay disabled and keep the person's choice
  // until the write has answered.
  const busy = new Set();
  // The share ceilings form: the snapshot taken when the person began editing (null while the
  // form simply shows the last status), and whether a write is under way.
  const ceilings = { edit: null, busy: false };

  function control(key) {
    return element(CONSENT_RAILS_IDS[key]);
  }

  function takeEdit() {
    return policyEditOf(capturePolicyEdit(), lastStatus());
  }

  // One control from a status: its value (unless its group is writing) and whether it can be
  // used.
  function drawControl(rail, status) {
    const node = control(rail.key);
    const held = busy.has(rail.group);
    if (!held) {
      const shown = railShown(rail, status?.policy);
      if (rail.kind === "word") node.value = shown;
      else node.checked = shown;
    }
    node.disabled = held || !railsWritable(status);
  }

  function drawGroup(group) {
    for (const rail of RAILS) if (rail.group === group) drawControl(rail, lastStatus());
  }

  function drawCeilings(status) {
    if (ceilings.edit === null && !ceilings.busy) {
      const shown = ceilingsShown(status?.policy);
      for (const { field } of CEILINGS) {
        element(ceilingIds[field]).value = String(shown[field]);
      }
    }
    const disabled = ceilings.busy || !railsWritable(status);
    for (const { field } of CEILINGS) element(ceilingIds[field]).disabled = disabled;
    element(ceilingIds.apply).disabled = disabled;
  }

  // Everything drawn from one status answer.
  function renderStatus(status) {
    for (const rail of RAILS) drawControl(rail, status);
    drawCeilings(status);
  }

  // Writes one control's change: the whole policy as last read with the control's field
  // patched, aimed at the status's policy target (or the edit snapshot's, for the rails that
  // name it), then the status is read again. Gives whether the daemon took the write.
  async function writeRail(rail, value) {
    const outcome = RAIL_OUTCOME_IDS[rail.group];
    const change = railPatch(rail, value);
    if (change.error !== undefined) {
      setText(outcome, change.error);
      drawGroup(rail.group);
      return false;
    }
    const status = lastStatus();
    const target =
      rail.target === "snapshot" ? capturePolicyEdit().target : (status?.policyTarget ?? null);
    const policy = consentPolicy(status?.policy, change.patch, target);
    const notice = railNotice(rail, value);
    if (notice !== null) offerNotice(notice);
    busy.add(rail.group);
    drawGroup(rail.group);
    let words;
    let taken = false;
    try {
      const answer = await invoke("control_policy_write", { policy });
      taken = answer?.status !== "refused";
      words = railOutcomeWords(rail, policy, answer, platformWord());
    } catch (error) {
      words = railFailureWords(rail, error);
    }
    busy.delete(rail.group);
    setText(outcome, words);
    // A write that was not taken leaves the controls as the daemon last reported them; a
    // taken one keeps the person's choice until the status read below redraws it.
    if (taken) {
      const writable = railsWritable(lastStatus());
      for (const other of RAILS) {
        if (other.group === rail.group) control(other.key).disabled = !writable;
      }
    } else {
      drawGroup(rail.group);
    }
    await refreshStatus();
    return taken;
  }

  // This machine's share ceilings: the snapshot must still stand; the whole policy with the
  // ceilings replaced, aimed at the snapshot's target; then the status is read again.
  async function writeShareCeilings(next, edit = takeEdit()) {
    const refusal = requireCurrentPolicyEdit(edit, policyEditCurrent);
    if (refusal !== null) throw refusal;
    const patch = { shareCeilings: structuredClone(next) };
    const policy = consentPolicy(edit.policy, patch, edit.target);
    try {
      return await invoke("control_policy_write", { policy });
    } finally {
      refreshStatus();
    }
  }

  // Apply of the ceilings form.
  async function applyCeilings() {
    const edit = ceilings.edit ?? takeEdit();
    const refusal = requireCurrentPolicyEdit(edit, policyEditCurrent);
    if (refusal !== null) {
      // The form showed choices that are no longer the daemon's: show the current ones.
      setText(ceilingIds.outcome, refusal);
      ceilings.edit = null;
      drawCeilings(lastStatus());
      return false;
    }
    const typed = {};
    for (const { field } of CEILINGS) typed[field] = element(ceilingIds[field]).value;
    const result = ceilingsNext(typed, edit.policy);
    if (result.error !== undefined) {
      setText(ceilingIds.outcome, result.error);
      return false;
    }
    ceilings.busy = true;
    drawCeilings(lastStatus());
    let words;
    let taken = false;
    try {
      const answer = await writeShareCeilings(result.next, edit);
      taken = answer?.status !== "refused";
      words = ceilingsOutcomeWords(result.next, answer);
    } catch (error) {
      words = ceilingsFailureWords(error);
    }
    ceilings.busy = false;
    ceilings.edit = null;
    setText(ceilingIds.outcome, words);
    drawCeilings(lastStatus());
    return taken;
  }

  function wire() {
    for (const rail of RAILS) {
      const node = control(rail.key);
      node.addEventListener("change", () => {
        writeRail(rail, rail.kind === "word" ? node.value : node.checked === true);
      });
    }
    const form = element(ceilingIds.form);
    // The first keystroke binds the form to the reading it shows; later status answers then
    // leave the typed values alone until Apply.
    form.addEventListener("input", () => {
      if (ceilings.edit === null) ceilings.edit = takeEdit();
    });
    form.addEventListener("submit", (event) => {
      event.preventDefault();
      applyCeilings();
    });
    renderStatus(lastStatus());
  }

  return { wire, renderStatus, writeRail, writeShareCeilings, applyCeilings };
}

// The page's writers of this machine's setup: the Contribute switch, the one-press
// Recommended Setup, the Customize form beside it, and start at login. Every write is aimed
// at the targets the page last read; a setup flow takes a snapshot of them first and writes
// only while it still stands (the guarded write sends the setup target and the reading it was
// made on, so the native side refuses a write for a daemon that changed meanwhile).

import {
  AUTOSTART_NOT_READ,
  autostartWords,
  consentPolicy,
  CUSTOMIZE_ACTIVATION_SKIPPED,
  CUSTOMIZE_NOT_READ,
  customizeBinding,
  customizeHoldSentence,
  customizeReadingsArrived,
  customizeSeed,
  customizeValues,
  policyEditOf,
  recommendedPolicy,
  requireCurrentPolicyEdit,
  SETTINGS_CHANGED,
  SETTINGS_UNREADABLE,
  snapshotCurrent,
  takeSetupSnapshot,
  waiverWords,
} from "./consent-policy.js";
import { customizeStep, recommendedAutostart } from "../common/decisions.js";
import { sameJson } from "../common/polling.js";
import { scannedFreeBytes } from "./status.js";
import { describeError, gigabytes } from "../common/wording.js";
import { writeText } from "../common/view-dom.js";

export const SETUP_PANEL_IDS = Object.freeze({
  contributeToggle: "contribute-toggle",
  toggleOutcome: "toggle-outcome",
  recommendedButton: "recommended-setup-button",
  recommendedAutostart: "recommended-autostart",
  log: "setup-outcome",
  customizeToggle: "customize-toggle",
  customizeForm: "customize-form",
  customizeHold: "customize-hold",
  enabled: "custom-enabled",
  idleMinutes: "custom-idle-minutes",
  batteryFloor: "custom-battery-floor",
  storageGigabytes: "custom-storage-gb",
  onlyOnAc: "custom-only-ac",
  lan: "custom-lan",
  autostart: "custom-autostart",
  apply: "customize-apply-button",
  autostartOutcome: "autostart-outcome",
});

const ids = SETUP_PANEL_IDS;

// The controls a held form disables.
const FORM_CONTROLS = Object.freeze([
  ids.enabled,
  ids.idleMinutes,
  ids.batteryFloor,
  ids.storageGigabytes,
  ids.onlyOnAc,
  ids.lan,
  ids.autostart,
  ids.apply,
]);

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

// A number field's value, or NaN when it is empty or not a number.
function numberIn(input) {
  const text = String(input.value ?? "").trim();
  return text === "" ? Number.NaN : Number(text);
}

// The words of a policy write's outcome inside a setup log.
function policyWriteWords(settlement, patch) {
  if (settlement.status === "rejected") return `policy: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (answer?.status !== undefined && answer.status !== "ok") {
    return `the daemon refused the policy (${answer.code ?? answer.status}: ${answer.cause ?? "no cause given"})`;
  }
  return (
    `policy written: contribute ${patch.enabled ? "on" : "off"}, idle ${patch.idleSeconds} s, ` +
    `${patch.onlyOnAc ? "AC only" : "any power"}, battery ≥ ${patch.minBatteryPercent} %, ` +
    `storage ${gigabytes(patch.storageBudgetBytes)} GB`
  );
}

function diskProbeWords(settlement) {
  if (settlement.status === "rejected") return `disk probe: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (answer?.queued === true) {
    const pending = answer.alreadyPending === true ? " (already pending)" : "";
    return `probe queued${pending} — runs on the daemon's tick, never on battery`;
  }
  return "not queued";
}

export function createSetupView({
  doc, invoke, element, setText, reportOutcome, actionEpoch, capturePolicyEdit, identityValid,
  lastIdentity, lastStatus, offerNotice, policyEditCurrent, readingsIdle, refreshIdentity,
  refreshMachine, refreshStatus, statusSettled, statusValid, vocabulary,
}) {
  const form = { open: false, seedPending: false };
  let binding = null;

  // The readings once no read of them is under way. A flow that checks its snapshot after a
  // wait (a scan, a write) takes them so: the page's own polls mark a reading not valid while
  // they run, and a check made then would take a poll's read for a machine that changed.
  async function settledReadings() {
    await readingsIdle?.();
    return readings();
  }

  function readings() {
    return {
      status: lastStatus(),
      statusValid: statusValid(),
      statusSettled: statusSettled(),
      identity: lastIdentity(),
      identityValid: identityValid(),
      epoch: actionEpoch.current,
    };
  }

  function clearLog() {
    element(ids.log).replaceChildren();
  }

  function log(line) {
    const entry = doc.createElement("p");
    entry.textContent = line;
    element(ids.log).appendChild(entry);
  }

  // Start at login: aimed at the identity's setup target, which must still be the current one
  // of a valid identity reading. The words also stand in the start-at-login panel's line; the
  // caller adds them to its own log.
  async function applyAutostart(enabled, lanEnabled, target) {
    const result = await autostartOutcome(enabled, lanEnabled, target);
    setText(ids.autostartOutcome, result.words);
    return result;
  }

  async function autostartOutcome(enabled, lanEnabled, target) {
    const current = identityValid() ? (lastIdentity()?.setupTarget ?? null) : null;
    if (!target || !sameJson(target, current)) return { ok: false, words: SETTINGS_CHANGED };
    const outcome = await settle(
      invoke("app_autostart_set", { enabled, lanEnabled, expectedTarget: target }),
    );
    refreshIdentity();
    if (outcome.status === "rejected") {
      return { ok: false, words: `autostart: ${describeError(outcome.reason)}` };
    }
    return { ok: true, words: autostartWords(outcome.value, enabled, vocabulary()) };
  }

  // The Contribute switch's writer: the whole policy as the snapshot read it with `enabled`
  // set, aimed at the snapshot's policy target. The snapshot is taken now unless the caller
  // began its edit earlier and hands that one in; either way it must still stand (the same
  // action epoch, identity and revision), else nothing is sent. Resolves with the write's
  // answer or rejects with its words; after a write the status is read again.
  function writeToggle(enabled, edit = policyEditOf(capturePolicyEdit(), lastStatus())) {
    const refusal = requireCurrentPolicyEdit(edit, policyEditCurrent);
    if (refusal !== null) return Promise.reject(refusal);
    // A snapshot without its policy copy stands on the same revision as the last status.
    const current = edit.policy !== undefined ? edit.policy : lastStatus()?.policy;
    const policy = consentPolicy(current, { enabled }, edit.target);
    if (enabled) offerNotice("contribute");
    const write = invoke("control_policy_write", { policy });
    write.then(
      () => refreshStatus(),
      () => refreshStatus(),
    );
    return write;
  }

  async function recommendedSetup() {
    clearLog();
    const snapshot = takeSetupSnapshot(readings());
    if (!snapshot) {
      log(SETTINGS_UNREADABLE);
      return false;
    }
    offerNotice("contribute");
    const scan = await refreshMachine();
    const free = scan.status === "fulfilled" ? scannedFreeBytes(scan.value) : undefined;
    log(
      typeof free === "number"
        ? `1. hardware scanned: ${gigabytes(free)} GB free`
        : "1. hardware scan gave no free space; the storage budget is 0",
    );
    if (!snapshotCurrent(snapshot, await settledReadings(), { forWrite: true })) {
      log(SETTINGS_CHANGED);
      refreshStatus();
      return false;
    }
    const policy = recommendedPolicy(snapshot, free);
    const write = await settle(
      invoke("control_policy_write", {
        policy,
        expectedTarget: snapshot.setupTarget,
        expectedReading: snapshot.reading,
      }),
    );
    log(`2. ${policyWriteWords(write, policy)}`);
    const probe = await settle(
      invoke("control_disk_benchmark", { target: snapshot.policyTarget }),
    );
    log(`3. ${diskProbeWords(probe)}`);
    const step = recommendedAutostart(
      element(ids.recommendedAutostart).checked === true,
      snapshotCurrent(snapshot, await settledReadings()),
      snapshot.lanEnabled,
    );
    let activated = true;
    if (step.run) {
      const result = await applyAutostart(step.enabled, step.lanEnabled, snapshot.setupTarget);
      activated = result.ok;
      log(`4. ${result.words}`);
    } else if (step.reason === "not-read") {
      log(AUTOSTART_NOT_READ);
    } else {
      log("4. start at login is not ticked — left as is");
    }
    refreshStatus();
    return write.status === "fulfilled" && activated;
  }

  function formElement(key) {
    return element(ids[key]);
  }

  function seedForm() {
    const values = customizeSeed(lastStatus(), lastIdentity());
    formElement("enabled").checked = values.enabled;
    formElement("idleMinutes").value = String(values.idleMinutes);
    formElement("batteryFloor").value = String(values.batteryFloor);
    formElement("storageGigabytes").value = String(values.storageGigabytes);
    formElement("onlyOnAc").checked = values.onlyOnAc;
    formElement("lan").checked = values.lanEnabled;
    formElement("autostart").checked = values.autostart;
    binding = customizeBinding(lastStatus(), lastIdentity());
  }

  // Writes why the form waits, and holds or frees its controls.
  function renderHold() {
    const sentence = form.open ? customizeHoldSentence(binding, readings()) : null;
    const hold = element(ids.customizeHold);
    writeText(hold, sentence ?? "");
    hold.hidden = sentence === null;
    for (const id of FORM_CONTROLS) element(id).disabled = form.open && sentence !== null;
  }

  // The form's events: "open", "close", "handoff" (the first run panel set the three grant
  // boxes just before) and "readings".
  function customizeOn(event) {
    const arrived = customizeReadingsArrived(readings());
    const next = customizeStep(form, event, arrived);
    form.open = next.open;
    form.seedPending = next.seedPending;
    if (next.seed) seedForm();
    if (event === "handoff") {
      binding = customizeBinding(arrived ? lastStatus() : null, lastIdentity());
    }
    if (event === "open" || event === "close") {
      element(ids.customizeForm).hidden = !form.open;
      element(ids.customizeToggle).setAttribute("aria-expanded", String(form.open));
    }
    renderHold();
  }

  // The first run panel hands over its three ticks: they become the form's grant boxes. The
  // other rails (idle, power, battery floor, storage) come from the readings when they are in,
  // as opening the form would seed them; a form never opened would otherwise hold no numbers.
  function handOverTicks(ticks) {
    if (customizeReadingsArrived(readings())) seedForm();
    formElement("enabled").checked = ticks.contribute === true;
    formElement("lan").checked = ticks.lan === true;
    formElement("autostart").checked = ticks.autostart === true;
    customizeOn("handoff");
  }

  async function customizeApply() {
    clearLog();
    const now = await settledReadings();
    const snapshot = takeSetupSnapshot(now);
    const bound =
      snapshot !== null &&
      binding !== null &&
      sameJson(binding.setupTarget, snapshot.setupTarget) &&
      sameJson(binding.reading, snapshot.reading) &&
      customizeHoldSentence(binding, now) === null;
    if (!bound) {
      log(CUSTOMIZE_NOT_READ);
      return false;
    }
    const values = customizeValues({
      enabled: formElement("enabled").checked === true,
      idleMinutes: numberIn(formElement("idleMinutes")),
      batteryFloor: numberIn(formElement("batteryFloor")),
      storageGigabytes: numberIn(formElement("storageGigabytes")),
      onlyOnAc: formElement("onlyOnAc").checked === true,
    });
    if (values.error) {
      log(values.error);
      return false;
    }
    log(waiverWords(values.waivers));
    if (values.patch.enabled) offerNotice("contribute");
    const policy = consentPolicy(snapshot.policy, values.patch, snapshot.policyTarget);
    const write = await settle(
      invoke("control_policy_write", {
        policy,
        expectedTarget: snapshot.setupTarget,
        expectedReading: snapshot.reading,
      }),
    );
    log(policyWriteWords(write, policy));
    let activated = false;
    if (write.status === "fulfilled" && snapshotCurrent(snapshot, await settledReadings())) {
      const result = await applyAutostart(
        formElement("autostart").checked === true,
        formElement("lan").checked === true,
        snapshot.setupTarget,
      );
      activated = result.ok;
      log(result.words);
    } else if (write.status === "fulfilled") {
      log(CUSTOMIZE_ACTIVATION_SKIPPED);
    }
    refreshStatus();
    return write.status === "fulfilled" && activated;
  }

  function wireSetup() {
    const toggle = element(ids.contributeToggle);
    toggle.addEventListener("change", () => {
      const write = writeToggle(toggle.checked === true);
      reportOutcome(ids.toggleOutcome, write);
      // A refused write leaves the switch as the daemon last reported it.
      write.catch(() => {
        toggle.checked = lastStatus()?.policy?.enabled === true;
      });
    });
    element(ids.recommendedButton).addEventListener("click", () => recommendedSetup());
    element(ids.customizeToggle).addEventListener("click", () => {
      customizeOn(form.open ? "close" : "open");
    });
    element(ids.customizeForm).addEventListener("submit", (event) => {
      event.preventDefault();
      customizeApply();
    });
    renderHold();
  }

  return {
    wireSetup,
    writeToggle,
    recommendedSetup,
    customizeOn,
    handOverTicks,
    customizeApply,
    customizeReadingsArrived: () => customizeReadingsArrived(readings()),
    applyAutostart,
    readingsChanged: () => customizeOn("readings"),
  };
}

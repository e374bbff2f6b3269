// The first run panel "Start with a pool" on the Surface of a machine in no pool: tick what
// this machine may do, then create a pool or join one. The tap runs the ceremony first
// (createPool or joinWithCode), then writes the ticks with Consent rails' writer once the
// daemon reads its policy, and reads them back; a tap that made a pool but could not write its
// ticks keeps them, locked, for Finish under Consent rails. The rules and words live in
// first-run.js.

import {
  CREATE_NOT_ACTIVATED, CREATE_POLICY_UNREAD, FIRST_RUN_DAEMON_WAIT_MILLISECONDS,
  FIRST_RUN_READ_PAUSE_MILLISECONDS, firstRunRefusal, firstRunVisibility, firstRunWords, inAPool,
  JOIN_ACTIVATION_REFUSED, JOIN_POLICY_UNREAD, readBackWords, STOPPED, WAITING_FOR_POLICY,
  WRITER_UNFINISHED, WRITING_TICKS,
} from "./first-run.js";

export const FIRST_RUN_IDS = Object.freeze({
  panel: "first-run-panel",
  intro: "first-run-intro",
  contribute: "first-run-enabled",
  lan: "first-run-lan",
  autostart: "first-run-autostart",
  acts: "first-run-acts",
  create: "first-run-create-button",
  code: "first-run-join-code",
  join: "first-run-join-button",
  outcome: "first-run-outcome",
  finish: "first-run-finish",
  finishButton: "first-run-finish-button",
});

const SHARE_WORDS = "Share models and files with my other computers here";

// deps: { element, setText, clock, actionEpoch, lastStatus, lastIdentity, identityRead,
//   createPool, joinWithCode, applyAutostart, offerNotice, customizeReadingsArrived,
//   customizeApply, handOverTicks, refreshStatus, refreshIdentity, renderIdentity,
//   refreshReadiness, showConsentRails }
export function createFirstRunView(deps) {
  const { element, setText, clock } = deps;
  const ids = FIRST_RUN_IDS;
  let busy = false;
  let unfinished = null;

  const words = (id) => firstRunWords(element(id)?.textContent ?? "");
  const sleep = (ms) => new Promise((resolve) => clock.setTimeout(resolve, ms));

  function ticks() {
    return {
      contribute: element(ids.contribute)?.checked === true,
      lan: element(ids.lan)?.checked === true,
      autostart: element(ids.autostart)?.checked === true,
    };
  }

  function lock(locked) {
    for (const id of [ids.contribute, ids.lan, ids.autostart, ids.code, ids.create, ids.join]) {
      const control = element(id);
      if (control) control.disabled = locked;
    }
  }

  function reset() {
    for (const id of [ids.contribute, ids.lan, ids.autostart]) {
      const box = element(id);
      if (box) box.checked = false;
    }
    const code = element(ids.code);
    if (code) code.value = "";
    setText(ids.outcome, "");
  }

  function keepUnfinished(kept, text) {
    unfinished = kept;
    setText(ids.outcome, text);
  }

  function render() {
    const shown = firstRunVisibility({
      busy,
      unfinished: unfinished !== null,
      identityRead: deps.identityRead(),
      inPool: inAPool(deps.lastStatus(), deps.lastIdentity()),
    });
    const set = (id, visible) => {
      const node = element(id);
      if (node) node.hidden = !visible;
    };
    set(ids.panel, shown.panel);
    set(ids.intro, shown.intro);
    set(ids.acts, shown.acts);
    set(ids.finish, shown.finish);
  }

  // Waits until `done()` holds, reading with `read()` every second, for at most 30 s.
  async function waitFor(read, done) {
    const began = clock.now();
    for (;;) {
      await read();
      if (done()) return true;
      if (clock.now() - began >= FIRST_RUN_DAEMON_WAIT_MILLISECONDS) return false;
      await sleep(FIRST_RUN_READ_PAUSE_MILLISECONDS);
    }
  }

  async function tap(act, given, ticket) {
    const stopped = () => deps.actionEpoch.current !== ticket;
    const stop = () => keepUnfinished(given, STOPPED);
    let created = false;
    if (act === "create") {
      const running = deps.createPool(given.lan);
      setText(ids.outcome, words("create-pool-outcome"));
      created = await running;
      setText(ids.outcome, words("create-pool-outcome"));
    } else {
      const field = element(ids.code);
      const code = field?.value ?? "";
      if (field) field.value = "";
      const running = deps.joinWithCode(code);
      setText(ids.outcome, words("join-outcome"));
      await running;
      setText(ids.outcome, words("join-outcome"));
    }
    await deps.refreshIdentity();
    if (stopped()) return stop();
    if (!inAPool(deps.lastStatus(), deps.lastIdentity())) return undefined;
    if (act === "create" && !created) {
      return keepUnfinished(given, CREATE_NOT_ACTIVATED + words("create-pool-outcome"));
    }
    if (!given.autostart) return undefined;
    if (act === "join") {
      const target = deps.lastIdentity()?.setupTarget ?? null;
      const result = await deps.applyAutostart(true, given.lan, target);
      if (!result?.ok) return keepUnfinished(given, JOIN_ACTIVATION_REFUSED + firstRunWords(result?.words));
      if (stopped()) return stop();
    }
    setText(ids.outcome, WAITING_FOR_POLICY);
    const arrived = await waitFor(deps.refreshStatus, deps.customizeReadingsArrived);
    if (!arrived) return keepUnfinished(given, act === "create" ? CREATE_POLICY_UNREAD : JOIN_POLICY_UNREAD);
    if (stopped()) return stop();
    setText(ids.outcome, WRITING_TICKS);
    deps.handOverTicks(given);
    const written = await deps.customizeApply();
    if (!written) return keepUnfinished(given, `${WRITER_UNFINISHED}\n${words("setup-outcome")}`);
    if (stopped()) return stop();
    let state = {};
    const readBack = () => {
      const status = deps.lastStatus();
      const identity = deps.lastIdentity();
      const config = identity?.config ?? {};
      state = {
        policyRead: deps.customizeReadingsArrived(),
        contributeRead: status?.policy?.enabled === given.contribute,
        autostartRead: config.autostart === true,
        lanRead: config.lanEnabled === given.lan,
      };
      return readBackWords(state, SHARE_WORDS) === null;
    };
    const read = async () => {
      await Promise.allSettled([deps.refreshStatus(), deps.refreshIdentity()]);
    };
    const readOk = await waitFor(read, readBack);
    if (stopped()) return stop();
    if (!readOk) keepUnfinished(given, `${readBackWords(state, SHARE_WORDS)}\n${words("setup-outcome")}`);
    return undefined;
  }

  async function firstRunAct(act) {
    if (busy) return;
    const given = ticks();
    const ticket = deps.actionEpoch.current;
    const refusal = firstRunRefusal(act, given);
    if (refusal !== null) {
      setText(ids.outcome, refusal);
      return;
    }
    if (given.contribute) deps.offerNotice("contribute");
    busy = true;
    lock(true);
    render();
    try {
      await tap(act, given, ticket);
    } finally {
      busy = false;
      if (unfinished === null && inAPool(deps.lastStatus(), deps.lastIdentity())) reset();
      lock(unfinished !== null);
      deps.renderIdentity();
      render();
      void deps.refreshReadiness();
    }
  }

  function firstRunFinish() {
    if (unfinished === null) return;
    deps.handOverTicks(unfinished);
    unfinished = null;
    reset();
    lock(false);
    deps.renderIdentity();
    render();
    deps.showConsentRails();
  }

  function wire() {
    element(ids.create)?.addEventListener("click", () => void firstRunAct("create"));
    element(ids.join)?.addEventListener("click", () => void firstRunAct("join"));
    element(ids.finishButton)?.addEventListener("click", () => firstRunFinish());
  }

  return {
    wire, render, firstRunAct, firstRunFinish,
    busy: () => busy,
    handOffPending: () => unfinished !== null,
  };
}

// The approval controller: prepares one-use approval, renewal and removal cards, shows one
// review card at a time, confirms or cancels it, and reads the named screens. It holds at most
// one native handle and never sends a handle twice; a generation counter that every close
// moves drops late answers (a handle they carry is cancelled), and cancellations are queued
// one behind the other. Once the outcome is unknown or a cancellation failed, it starts
// nothing new for the rest of the page's life.
//
// `view` draws: setOutcome(words), setListOutcome(words), showList(screens),
// openCard({mode, card}), closeCard(mode), setApproveEnabled(on), renewalSelected(screen|null).
// `bridge` calls the native side: prepare(input), prepareRenew(input), prepareRevoke(input),
// confirm(handle), cancel(handle), list(). `options`: now, setTimeout, clearTimeout.

import {
  CANCELLED,
  EXPIRED,
  INVALID_CARD,
  MODES,
  OUTCOME_UNKNOWN,
  REMOVAL_CHANGED,
  REMOVAL_REFUSED,
  RENEWAL_CHANGED,
  STOPPED,
  UNAVAILABLE,
  acceptPrepared,
  acceptRemoval,
  acceptRenewal,
  acceptScreens,
  allowanceValid,
  approvalWords,
  digitsValid,
  knownCode,
  nativeIdValid,
  requestIdValid,
  screenExpired,
  screenRemoved,
} from "./screen-approval.js";

export function createScreenApprovalController(view, bridge, options = {}) {
  const now = options.now ?? (() => Date.now());
  const setTimer = options.setTimeout ?? ((callback, ms) => globalThis.setTimeout(callback, ms));
  const clearTimer = options.clearTimeout ?? ((id) => globalThis.clearTimeout(id));

  let handle = null;
  let generation = 0;
  let pending = false; // an attempt is under way: from its prepare until its card closes
  let confirming = false;
  let prepareInFlight = false;
  let confirmInFlight = false;
  let unresolved = false;
  let cancelFailed = false;
  let stopped = false;
  let destroyed = false;
  let cancellations = Promise.resolve();
  let outstanding = Promise.resolve();
  let listCounter = 0;
  let mode = "approve";
  let cardOpen = false;
  let expiryTimer = null;
  let screens = new Map();
  let selected = null;

  const say = (words) => view.setOutcome(words);
  const blocked = () => stopped || destroyed || unresolved || cancelFailed;

  function clearExpiry() {
    if (expiryTimer !== null) clearTimer(expiryTimer);
    expiryTimer = null;
  }

  // Queues the native cancellation of a handle behind any earlier one.
  function queueCancel(h) {
    cancellations = cancellations.then(() =>
      Promise.resolve()
        .then(() => bridge.cancel(h))
        .then(
          () => {},
          () => {
            cancelFailed = true;
            if (!destroyed && !stopped) say(unresolved ? OUTCOME_UNKNOWN : UNAVAILABLE);
          },
        ),
    );
    return cancellations;
  }

  // Closes the attempt: hides the card, drops what is in flight and cancels a held handle.
  // Gives whether anything was open or under way.
  function close() {
    const active = pending || cardOpen || handle !== null || prepareInFlight || confirmInFlight;
    generation += 1;
    prepareInFlight = false;
    clearExpiry();
    const wasOpen = cardOpen;
    cardOpen = false;
    pending = false;
    view.setApproveEnabled(false);
    if (wasOpen) view.closeCard(mode);
    if (confirmInFlight) unresolved = true;
    if (handle !== null) {
      const h = handle;
      handle = null;
      queueCancel(h);
    }
    return active;
  }

  function openCard(accepted, cardMode) {
    handle = accepted.handle;
    mode = cardMode;
    cardOpen = true;
    // The preparing words are done: the card now speaks for itself.
    say("");
    view.openCard({ mode: cardMode, card: accepted.card });
    view.setApproveEnabled(true);
    clearExpiry();
    const mine = generation;
    const left = Math.max(0, Date.parse(accepted.card.preparedUntil) - now());
    expiryTimer = setTimer(() => {
      expiryTimer = null;
      if (mine !== generation || !cardOpen) return;
      close();
      say(EXPIRED);
    }, left);
  }

  // The road every prepare takes: words, wait for the previous request and any earlier
  // cancellation, send, accept. A close while it runs drops its answer and cancels the
  // handle that answer carries.
  async function run(cardMode, send, accept, changedWords, refusedWords) {
    close();
    pending = true;
    prepareInFlight = true;
    const mine = generation;
    say(MODES[cardMode].preparing);
    const previous = outstanding;
    let release;
    outstanding = new Promise((resolve) => {
      release = resolve;
    });
    let answer;
    let rejected = false;
    try {
      await previous;
      await cancellations;
      if (mine !== generation) return false;
      answer = await send();
    } catch {
      rejected = true;
    } finally {
      if (mine === generation) prepareInFlight = false;
      const carried = !rejected && answer !== null && typeof answer === "object" && typeof answer.handle === "string";
      if (carried && (mine !== generation || destroyed)) queueCancel(answer.handle);
      release();
    }
    if (mine !== generation || destroyed) return false;
    if (rejected) {
      pending = false;
      say(UNAVAILABLE);
      return false;
    }
    if (answer === null || typeof answer !== "object" || answer.kind !== "prepared") {
      pending = false;
      say(refusedWords && answer?.code === "refused" ? refusedWords : approvalWords(answer?.code));
      return false;
    }
    const accepted = accept(answer);
    if (!accepted) {
      pending = false;
      if (typeof answer.handle === "string") queueCancel(answer.handle);
      say(changedWords);
      return false;
    }
    openCard(accepted, cardMode);
    return true;
  }

  const limitsValid = (input) => input && digitsValid(input.code) && allowanceValid(input.allowance);

  async function prepare(input) {
    if (blocked() || prepareInFlight || confirmInFlight) return false;
    if (!limitsValid(input) || !requestIdValid(input.ceremonyId)) {
      say("Enter a request ID, six digits and bounded allowance.");
      return false;
    }
    const sent = { ceremonyId: input.ceremonyId, code: input.code, allowance: { ...input.allowance } };
    return run("approve", () => bridge.prepare(sent), (answer) => acceptPrepared(answer, sent, now()), INVALID_CARD, null);
  }

  async function prepareRenew(input) {
    if (blocked() || prepareInFlight || confirmInFlight) return false;
    const screen = selected;
    const fits =
      limitsValid(input) &&
      screen !== null &&
      !screenRemoved(screen) &&
      input.predecessorId === screen.id &&
      nativeIdValid(input.predecessorId) &&
      nativeIdValid(input.ceremonyId) &&
      input.predecessorId !== input.ceremonyId;
    if (!fits) {
      say("Select an unremoved screen, then enter its fresh request ID, six digits and new limits.");
      return false;
    }
    const sent = {
      action: "renew",
      predecessorId: input.predecessorId,
      ceremonyId: input.ceremonyId,
      code: input.code,
      allowance: { ...input.allowance },
    };
    return run(
      "renew",
      () => bridge.prepareRenew(sent),
      (answer) => acceptRenewal(answer, sent, screen, now()),
      RENEWAL_CHANGED,
      null,
    );
  }

  async function prepareRevoke(credentialId) {
    if (blocked() || prepareInFlight || confirmInFlight) return false;
    const screen = screens.get(credentialId) ?? null;
    if (screen === null || screenRemoved(screen) || screenExpired(screen, now())) return false;
    return run(
      "revoke",
      () => bridge.prepareRevoke({ credentialId }),
      (answer) => acceptRemoval(answer, screen, now()),
      REMOVAL_CHANGED,
      REMOVAL_REFUSED,
    );
  }

  async function confirm() {
    if (handle === null || confirmInFlight || !cardOpen) return;
    const h = handle;
    handle = null;
    const confirmMode = mode;
    confirming = true;
    confirmInFlight = true;
    clearExpiry();
    view.setApproveEnabled(false);
    say(MODES[confirmMode].sending);
    const mine = generation;
    let answer;
    let rejected = false;
    try {
      answer = await bridge.confirm(h);
    } catch {
      rejected = true;
    }
    confirmInFlight = false;
    confirming = false;
    if (destroyed) return;
    if (rejected) {
      unresolved = true;
      say(OUTCOME_UNKNOWN);
    } else if (answer?.kind === "approved") {
      if (!unresolved) say(MODES[confirmMode].done);
    } else {
      const code = answer?.code;
      if (code === "outcome_unknown" || !knownCode(code)) unresolved = true;
      if (confirmMode === "revoke" && code === "refused") say(REMOVAL_REFUSED);
      else say(approvalWords(code, OUTCOME_UNKNOWN));
    }
    if (mine === generation) {
      generation += 1;
      cardOpen = false;
      pending = false;
      view.closeCard(confirmMode);
    }
    if (!rejected && answer?.kind === "approved" && confirmMode !== "approve" && !stopped) refresh();
  }

  // The Cancel button, Escape, navigation and a not-ready availability answer.
  function cancel() {
    const active = close();
    if (!active || destroyed) return cancellations;
    if (unresolved) say(OUTCOME_UNKNOWN);
    else if (!cancelFailed && !stopped) say(CANCELLED);
    return cancellations;
  }

  async function refresh() {
    if (cardOpen || destroyed) return;
    const mine = ++listCounter;
    view.setListOutcome("Loading named screens…");
    let accepted = null;
    try {
      accepted = acceptScreens(await bridge.list());
    } catch {
      accepted = null;
    }
    if (mine !== listCounter || destroyed) return;
    screens = new Map((accepted ?? []).map((s) => [s.id, s]));
    if (selected !== null) {
      const still = screens.get(selected.id);
      selected = still && !screenRemoved(still) ? still : null;
      if (selected === null) view.renewalSelected(null);
    }
    view.showList(accepted ?? []);
    if (accepted === null) view.setListOutcome(UNAVAILABLE);
    else view.setListOutcome(accepted.length === 0 ? "No named screens in this home pool." : "");
  }

  function invalidateList() {
    listCounter += 1;
    screens = new Map();
    if (selected !== null) view.renewalSelected(null);
    selected = null;
    view.showList([]);
    view.setListOutcome("");
  }

  // "Renew with fresh request" on a listed screen that is not removed.
  function selectRenewal(id) {
    const screen = screens.get(id);
    if (!screen || screenRemoved(screen)) return false;
    selected = screen;
    view.renewalSelected(screen);
    return true;
  }

  function stop() {
    close();
    stopped = true;
    say(STOPPED);
  }

  function destroy() {
    close();
    destroyed = true;
    listCounter += 1;
  }

  return {
    prepare,
    prepareRenew,
    prepareRevoke,
    refresh,
    selectRenewal,
    selectedRenewal: () => selected,
    invalidateList,
    busy: () => pending || confirming || prepareInFlight || confirmInFlight || handle !== null,
    cardOpen: () => cardOpen,
    mode: () => mode,
    confirm,
    cancel,
    stop,
    destroy,
  };
}

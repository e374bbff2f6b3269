// Screen approvals on the page: the answers it accepts from the native side, its words, the
// approval controller (prepare, review, confirm, cancel, list) and the join-offer controller
// (the one-use code). The controllers draw through a small view object and call the native
// side through a bridge object, so they run without a document. In this build the native side
// answers that approval is unavailable, and the availability gate keeps all of it hidden.

export const UNAVAILABLE = "Screen approval is unavailable on this device right now.";
export const OUTCOME_UNKNOWN = "The outcome is unknown. Refresh the screen's status; do not try again yet.";
export const INVALID_CARD = "The native approval card was invalid. Prepare a new request.";
export const STOPPED = "This machine is stopped. Screen approval is unavailable.";
export const CANCELLED = "Screen request cancelled. No change was confirmed by this card.";
export const JOIN_UNAVAILABLE = "Showing a code is unavailable on this device right now.";
export const POOL_NAME = "This device's home pool";

export const APPROVAL_WORDS = Object.freeze({
  refused: "This approval was refused. Refresh the request before trying again.",
  unavailable: UNAVAILABLE,
  expired: "This approval expired. Prepare it again before deciding.",
  stopped: STOPPED,
  outcome_unknown: OUTCOME_UNKNOWN,
});
export const JOIN_WORDS = Object.freeze({
  refused: "This device could not show a code just now. Try again in a minute.",
  unavailable: JOIN_UNAVAILABLE,
  expired: "That code had already expired. Show a new code.",
  stopped: "This machine is stopped. Showing a code is unavailable.",
  outcome_unknown: "The code may not have been made. Show a new code: making one retires any earlier code.",
});

export const approvalWords = (code, fallback = UNAVAILABLE) =>
  Object.hasOwn(APPROVAL_WORDS, code) ? APPROVAL_WORDS[code] : fallback;
export const joinWords = (code) => (Object.hasOwn(JOIN_WORDS, code) ? JOIN_WORDS[code] : JOIN_UNAVAILABLE);

// A request identifier typed in the approve form: versions 1 to 8, variant 8, 9, a or b.
export const requestIdValid = (text) =>
  typeof text === "string" && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(text);
// An identifier the native side hands out: versions 1 to 5, lower case.
export const nativeIdValid = (text) =>
  typeof text === "string" && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(text);

export const LIMITS = Object.freeze({
  rateLimitPerMinute: 600,
  dailyJobBudget: 10_000,
  dailyCompletionTokenBudget: 1_000_000_000,
  lifetimeSeconds: 2_592_000,
});

// A limit as typed: 1 to 10 digits, no leading zero, at most the bound.
export function readLimit(text, max) {
  const t = String(text ?? "").trim();
  if (!/^[1-9]\d{0,9}$/.test(t)) return null;
  const n = Number(t);
  return n <= max ? n : null;
}

export function allowanceValid(allowance) {
  return (
    allowance !== null &&
    typeof allowance === "object" &&
    Object.entries(LIMITS).every(([k, max]) => Number.isSafeInteger(allowance[k]) && allowance[k] >= 1 && allowance[k] <= max)
  );
}

// The approve form's fields into a prepare input, or null.
export function approveInput({ requestId, code, ...limits }) {
  const allowance = {};
  for (const [key, max] of Object.entries(LIMITS)) {
    const n = readLimit(limits[key], max);
    if (n === null) return null;
    allowance[key] = n;
  }
  const digits = String(code ?? "").trim();
  if (!requestIdValid(String(requestId ?? "").trim()) || !/^\d{6}$/.test(digits)) return null;
  return { ceremonyId: String(requestId).trim(), code: digits, allowance };
}

const isDateText = (t) => typeof t === "string" && t.length > 0 && Number.isFinite(Date.parse(t));
const plainText = (t, max) =>
  typeof t === "string" && Array.from(t).length >= 1 && Array.from(t).length <= max && !/[\u0000-\u001f\u007f]/.test(t);

// The named screens of a list answer, or null for anything else (the placeholder included).
export function acceptScreens(answer) {
  if (!answer || answer.kind !== "screens" || !Array.isArray(answer.screens) || answer.screens.length > 32) return null;
  const ids = new Set();
  for (const s of answer.screens) {
    if (!s || !nativeIdValid(s.id) || ids.has(s.id)) return null;
    ids.add(s.id);
    if (!plainText(s.label, 120) || s.poolName !== POOL_NAME || !isDateText(s.expiresAt)) return null;
    if (s.revokedAt !== null && !isDateText(s.revokedAt)) return null;
  }
  return answer.screens;
}

// A prepared answer for an approve input, accepted only when it repeats the input and keeps
// the timing rules; else null.
export function acceptPrepared(answer, input, now) {
  if (!answer || answer.kind !== "prepared") return null;
  const { handle, card } = answer;
  if (typeof handle !== "string" || handle.length < 1 || handle.length > 200) return null;
  if (!card || typeof card !== "object" || "kind" in card) return null;
  if (card.ceremonyId !== input.ceremonyId || card.code !== input.code) return null;
  if (!card.allowance || Object.keys(LIMITS).some((k) => card.allowance[k] !== input.allowance[k])) return null;
  const label = (t) => typeof t === "string" && t.length >= 1 && t.length <= 120 && !/[\u0000-\u001f]/.test(t);
  if (!label(card.label) || !label(card.poolName)) return null;
  if (!isDateText(card.expiresAt) || !isDateText(card.preparedUntil)) return null;
  const until = Date.parse(card.preparedUntil);
  if (until <= now || until > Date.parse(card.expiresAt) || until - now > 60_500) return null;
  return { handle, card };
}

export function allowanceLine(a, renewal = false) {
  return `${renewal ? "New limits: up to" : "Up to"} ${a.rateLimitPerMinute} requests a minute, ${a.dailyJobBudget} jobs a day, ${a.dailyCompletionTokenBudget} answer tokens a day, for ${a.lifetimeSeconds} seconds after claim.`;
}

export function screenStatus(screen, now) {
  if (screen.revokedAt) return `Removed · expiry ${screen.expiresAt}`;
  if (Date.parse(screen.expiresAt) <= now) return `Expired · ${screen.expiresAt}`;
  return `Expires ${screen.expiresAt}`;
}

// A shown code, accepted only with a well-formed offer, a near expiry and a QR of a real size.
export function acceptShown(answer, now) {
  if (!answer || answer.kind !== "shown" || !nativeIdValid(answer.offerId)) return null;
  if (!isDateText(answer.expiresAt)) return null;
  const ahead = Date.parse(answer.expiresAt) - now;
  if (ahead <= 0 || ahead > 330_000) return null;
  const qr = answer.qr;
  const width = qr?.width;
  if (!Number.isInteger(width) || width < 21 || width > 177 || (width - 17) % 4 !== 0) return null;
  if (!Array.isArray(qr.modules) || qr.modules.length !== width * width) return null;
  if (!qr.modules.every((m) => typeof m === "boolean")) return null;
  return { offerId: answer.offerId, expiresAt: Date.parse(answer.expiresAt), qr };
}

// One SVG path with a unit square for every dark module, shifted by the quiet zone.
export function screenJoinQrPath(qr, quiet) {
  let path = "";
  for (let row = 0; row < qr.width; row += 1) {
    for (let col = 0; col < qr.width; col += 1) {
      if (qr.modules[row * qr.width + col]) path += `M${col + quiet} ${row + quiet}h1v1h-1z`;
    }
  }
  return path;
}

// The approval controller. `view`: setOutcome(words), setListOutcome(words), showList(screens),
// openCard(card, mode), closeCard(), setApproveEnabled(on). `bridge`: prepare(input),
// confirm(handle), cancel(handle), list(). `now` is the clock.
export function createScreenApprovalController(view, bridge, { now = () => Date.now() } = {}) {
  let handle = null;
  let generation = 0;
  let preparing = false;
  let confirming = false;
  let unresolved = false;
  let cancelFailed = false;
  let stopped = false;
  let cancellations = Promise.resolve();
  let listCounter = 0;

  const say = (words) => view.setOutcome(words);
  const blocked = () => stopped || unresolved || cancelFailed;

  function queueCancel(h) {
    cancellations = cancellations.then(() =>
      Promise.resolve()
        .then(() => bridge.cancel(h))
        .catch(() => {
          cancelFailed = true;
          say(unresolved ? OUTCOME_UNKNOWN : UNAVAILABLE);
        }),
    );
    return cancellations;
  }

  async function prepare(input) {
    if (blocked() || preparing || confirming || handle !== null) return false;
    if (!input || !requestIdValid(input.ceremonyId) || !/^\d{6}$/.test(input.code) || !allowanceValid(input.allowance)) {
      say("Enter a request ID, six digits and bounded allowance.");
      return false;
    }
    preparing = true;
    const mine = ++generation;
    say("Preparing a one-use screen approval card…");
    try {
      await cancellations;
      let answer;
      try {
        answer = await bridge.prepare(input);
      } catch {
        say(UNAVAILABLE);
        return false;
      }
      if (mine !== generation) {
        if (typeof answer?.handle === "string") queueCancel(answer.handle);
        return false;
      }
      if (answer?.kind !== "prepared") {
        say(approvalWords(answer?.code));
        return false;
      }
      const accepted = acceptPrepared(answer, input, now());
      if (!accepted) {
        if (typeof answer.handle === "string") queueCancel(answer.handle);
        say(INVALID_CARD);
        return false;
      }
      handle = accepted.handle;
      view.openCard(accepted.card, "approve");
      view.setApproveEnabled(true);
      return true;
    } finally {
      preparing = false;
    }
  }

  async function confirm() {
    if (handle === null || confirming) return;
    const h = handle;
    handle = null;
    confirming = true;
    view.setApproveEnabled(false);
    say("Sending this one-use approval…");
    const mine = generation;
    try {
      const answer = await bridge.confirm(h);
      if (answer?.kind === "approved") {
        say("Screen approved. Its claim and later requests remain subject to the allowance and expiry.");
      } else {
        const code = answer?.code;
        if (code === "outcome_unknown" || !Object.hasOwn(APPROVAL_WORDS, code)) unresolved = true;
        say(approvalWords(code, OUTCOME_UNKNOWN));
      }
    } catch {
      unresolved = true;
      say(OUTCOME_UNKNOWN);
    } finally {
      confirming = false;
      if (mine === generation) view.closeCard();
    }
  }

  function cancel() {
    generation += 1;
    view.closeCard();
    view.setApproveEnabled(false);
    if (confirming) unresolved = true;
    if (handle !== null) {
      const h = handle;
      handle = null;
      queueCancel(h);
    }
    if (!unresolved && !cancelFailed && !stopped) say(CANCELLED);
    return cancellations;
  }

  async function refresh() {
    const mine = ++listCounter;
    view.setListOutcome("Loading named screens…");
    let screens = null;
    try {
      screens = acceptScreens(await bridge.list());
    } catch {
      screens = null;
    }
    if (mine !== listCounter) return;
    if (screens === null) {
      view.showList([]);
      view.setListOutcome(UNAVAILABLE);
    } else {
      view.showList(screens);
      view.setListOutcome(screens.length === 0 ? "No named screens in this home pool." : "");
    }
  }

  function invalidateList() {
    listCounter += 1;
    view.showList([]);
  }

  function stop() {
    cancel();
    stopped = true;
    say(STOPPED);
  }

  return {
    prepare,
    confirm,
    cancel,
    refresh,
    invalidateList,
    stop,
    destroy: stop,
    busy: () => preparing || confirming || handle !== null,
  };
}

// The join-offer controller. `view`: setPanelShown(on), setOutcome(words), drawCode(code|null).
// `bridge`: show(), read(offerId), withdraw(offerId). `options.randomId` makes a probe's id.
export function createScreenJoinOfferController(view, bridge, options = {}) {
  const now = options.now ?? (() => Date.now());
  const randomId = options.randomId ?? (() => globalThis.crypto.randomUUID());
  let probeCounter = 0;
  let code = null;
  let inFlight = false;
  let stopped = false;

  async function probe() {
    if (stopped || inFlight || code) return;
    const mine = ++probeCounter;
    let answer = null;
    try {
      answer = await bridge.read(randomId());
    } catch {
      answer = null;
    }
    if (mine !== probeCounter || code) return;
    view.setPanelShown(answer?.kind === "refused" && answer?.code === "refused");
  }

  async function show() {
    if (stopped || inFlight) return;
    inFlight = true;
    probeCounter += 1;
    view.setOutcome("Making a code…");
    let answer;
    try {
      answer = await bridge.show();
    } catch {
      answer = { kind: "unavailable", code: "outcome_unknown" };
    }
    inFlight = false;
    const accepted = acceptShown(answer, now());
    if (!accepted) {
      if (nativeIdValid(answer?.offerId)) bridge.withdraw(answer.offerId)?.catch?.(() => {});
      view.setOutcome(answer?.kind === "refused" || answer?.kind === "unavailable" ? joinWords(answer.code) : JOIN_UNAVAILABLE);
      return;
    }
    code = accepted;
    view.drawCode(accepted);
    view.setOutcome("Code shown. Scan it with the phone or headset; it works once.");
  }

  async function withdraw(words = "Code withdrawn. It can no longer be used.") {
    if (!code) return;
    const { offerId } = code;
    code = null;
    view.drawCode(null);
    try {
      const answer = await bridge.withdraw(offerId);
      view.setOutcome(
        answer?.kind === "withdrawn"
          ? words
          : "The code is hidden, but withdrawing it was not confirmed. It stops working on its own within three minutes.",
      );
    } catch {
      view.setOutcome("The code is hidden, but withdrawing it was not confirmed. It stops working on its own within three minutes.");
    }
  }

  function stop() {
    if (code) withdraw();
    stopped = true;
    probeCounter += 1;
    view.setPanelShown(false);
    view.setOutcome("This machine is stopped. Showing a code is unavailable.");
  }

  function leave() {
    probeCounter += 1;
    if (code) withdraw("Code withdrawn when this page closed. Show a new code when ready.");
    view.setPanelShown(false);
  }

  return { probe, show, withdraw, leave, stop, destroy: leave, busy: () => inFlight || code !== null };
}

// The availability gate: only the exact value true counts as ready, and an answer overtaken
// by a newer ask is dropped. `onReady(ready)` is told each counted answer.
export function createAvailabilityGate(ask, onReady) {
  let counter = 0;
  let stopped = false;
  return {
    async check() {
      if (stopped) return false;
      const mine = ++counter;
      let ready = false;
      try {
        ready = (await ask()) === true;
      } catch {
        ready = false;
      }
      if (mine !== counter || stopped) return false;
      onReady(ready);
      return ready;
    },
    notReady() {
      counter += 1;
      onReady(false);
    },
    stop() {
      counter += 1;
      stopped = true;
      onReady(false);
    },
    get stopped() {
      return stopped;
    },
  };
}

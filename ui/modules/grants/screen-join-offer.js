// The join-offer controller: the one-use code a phone or headset scans to ask to join this
// home pool. It keeps at most one code, reads its state every two seconds while the code is
// live (a reading not answered yet is waited for, not overtaken), counts down the code's display every second, and hands a scanned request to the
// approval controller's review. Newer probes and readings drop older answers.
//
// `view` draws: setPanelShown(on), setOutcome(words), drawCode(qr|null), setCountdown(words),
// showRequest(words|null), clearDigits(). `bridge`: show(), read(offerId), withdraw(offerId).
// `options`: review({requestId, code}) gives null when the review began or the words that say
// why it did not; now, pollMs (2,000), visible(), randomId(), setTimeout/clearTimeout and
// setInterval/clearInterval.

import {
  JOIN_STOPPED,
  JOIN_UNAVAILABLE,
  acceptOfferState,
  acceptShown,
  clockTime,
  countdownWords,
  isolated,
  joinWords,
  nativeIdValid,
} from "./screen-approval.js";

export const JOIN = Object.freeze({
  making: "Making a code…",
  shown: "Code shown. Scan it with the phone or headset; it works once.",
  withdrawn: "Code withdrawn. It can no longer be used.",
  offScreen: "Code withdrawn: it was no longer on screen. Show a new code when ready.",
  pageClosed: "Code withdrawn when this page closed. Show a new code when ready.",
  unconfirmed: "The code is hidden, but withdrawing it was not confirmed. It stops working on its own within three minutes.",
  expired: "The code expired. Show a new code to try again.",
  checking: "The code expired. Checking whether anything scanned it…",
  gone: "Your pool no longer has that code, so it cannot be used. Show a new code to try again.",
  scannedFirst: "Your code was scanned. Nothing has been allowed yet.",
  requestExpired: "The request expired before it was allowed. Show a new code to try again.",
  codeExpired: "The code expired before anything scanned it. Show a new code to try again.",
  burned: "That code can no longer be used: too many wrong tries, or its request could not be opened. Show a new code.",
  digits: "Type the six digits the phone or headset shows.",
  reviewing: "Review the request, then approve it or cancel.",
  notMine: "Withdrawn. That device was not let in; its request ends on its own within five minutes.",
});

export const scannedWords = (label, scannedAt) =>
  `A device calling itself “${isolated(label)}” wants to join your home pool — this network, ${clockTime(scannedAt)}. To let it in, type the six digits it shows, then review and allow it.`;

export const joinedWords = (label, joinedAt) =>
  `${label ? `“${isolated(label)}”` : "The device"} joined at ${clockTime(joinedAt)}. Remove it under Named screens at any time.`;

const LIVE = new Set(["open", "scanning", "scanned"]);

export function createScreenJoinOfferController(view, bridge, options = {}) {
  const now = options.now ?? (() => Date.now());
  const pollMs = options.pollMs ?? 2_000;
  const visible = options.visible ?? (() => true);
  const randomId = options.randomId ?? (() => globalThis.crypto.randomUUID());
  const review = options.review ?? (() => null);
  const setTimer = options.setInterval ?? ((callback, ms) => globalThis.setInterval(callback, ms));
  const clearTimer = options.clearInterval ?? ((id) => globalThis.clearInterval(id));

  // The code: { offerId, expiresAt (ms), state, requestId, deviceLabel, scanned }.
  let code = null;
  let displayFailed = false;
  let inFlight = false;
  let stopped = false;
  let destroyed = false;
  let probeCounter = 0;
  let readCounter = 0;
  let storeAvailable = false;
  let pollTimer = null;
  let countdownTimer = null;
  // A poll's reading is under way.
  let polling = false;

  const live = () => code !== null && LIVE.has(code.state);
  const shown = () => code !== null && (code.state === "open" || code.state === "scanning") && !displayFailed;
  const say = (words) => view.setOutcome(words);

  function stopCountdown() {
    if (countdownTimer !== null) clearTimer(countdownTimer);
    countdownTimer = null;
    view.setCountdown("");
  }

  function stopTimers() {
    stopCountdown();
    if (pollTimer !== null) clearTimer(pollTimer);
    pollTimer = null;
  }

  // Forgets the code: nothing of it stays on the page.
  function end(words) {
    code = null;
    displayFailed = false;
    readCounter += 1;
    stopTimers();
    view.drawCode(null);
    view.showRequest(null);
    if (words !== null) say(words);
  }

  async function probe() {
    if (stopped || destroyed || inFlight || code !== null) return;
    const mine = ++probeCounter;
    let answer = null;
    try {
      answer = await bridge.read(randomId());
    } catch {
      answer = null;
    }
    if (mine !== probeCounter || stopped || destroyed || inFlight || code !== null) return;
    storeAvailable = answer?.kind === "refused" && answer?.code === "refused";
    view.setPanelShown(storeAvailable);
  }

  // Sends the withdrawal at once (a closing page may not run another job) and gives whether
  // the native side confirmed it.
  function sendWithdraw(offerId) {
    let sent;
    try {
      sent = Promise.resolve(bridge.withdraw(offerId));
    } catch (error) {
      sent = Promise.reject(error);
    }
    return sent
      .then(
        (answer) => answer?.kind === "withdrawn",
        () => false,
      );
  }

  async function show() {
    if (stopped || destroyed || inFlight || live()) return;
    inFlight = true;
    probeCounter += 1;
    say(JOIN.making);
    let answer;
    try {
      answer = await bridge.show();
    } catch {
      answer = { kind: "unavailable", code: "outcome_unknown" };
    }
    inFlight = false;
    const accepted = stopped || destroyed ? null : acceptShown(answer, now());
    if (!accepted) {
      if (nativeIdValid(answer?.offerId)) void sendWithdraw(answer.offerId);
      if (stopped || destroyed) return;
      say(answer?.kind === "refused" || answer?.kind === "unavailable" ? joinWords(answer.code) : JOIN_UNAVAILABLE);
      return;
    }
    code = { offerId: accepted.offerId, expiresAt: accepted.expiresAt, state: "open", requestId: null, deviceLabel: null, scanned: false };
    displayFailed = false;
    view.showRequest(null);
    view.drawCode(accepted.qr);
    say(JOIN.shown);
    view.setCountdown(countdownWords(code.expiresAt - now()));
    countdownTimer = setTimer(tick, 1_000);
    pollTimer = setTimer(poll, pollMs);
  }

  // Every two seconds while the code is live: a reading, unless the last poll's has not
  // answered yet. A newer reading drops an older one's answer, so a native side slower than
  // the period would otherwise never have an answer taken, and a scan would never show.
  function poll() {
    if (polling) return;
    polling = true;
    const done = () => {
      polling = false;
    };
    read().then(done, done);
  }

  // Every second while the code shows: the countdown, and the display fails closed when it
  // runs out or the panel left the screen.
  function tick() {
    if (!shown()) return stopCountdown();
    if (!visible()) {
      void withdraw(JOIN.offScreen);
      return;
    }
    const left = code.expiresAt - now();
    if (left > 0) {
      view.setCountdown(countdownWords(left));
      return;
    }
    displayFailed = true;
    stopCountdown();
    view.drawCode(null);
    say(JOIN.checking);
    void read();
  }

  async function read() {
    if (code === null) return;
    const offerId = code.offerId;
    const mine = ++readCounter;
    let answer = null;
    let rejected = false;
    try {
      answer = await bridge.read(offerId);
    } catch {
      rejected = true;
    }
    if (mine !== readCounter || code === null || code.offerId !== offerId || stopped || destroyed) return;
    const offer = rejected ? null : acceptOfferState(answer, offerId);
    if (offer !== null) return take(offer);
    if (!rejected && answer?.kind === "refused" && answer?.code === "refused") return end(JOIN.gone);
    // Anything else ends a code that is no longer live; a live one waits for the next reading.
    if (displayFailed || now() >= code.expiresAt) end(JOIN.expired);
  }

  // Moves the panel forward to a reading's state.
  function take(offer) {
    const state = offer.state;
    if (state === "open" || state === "scanning") {
      if (code.state === "scanned") return; // a reading never undoes a scan
      if (displayFailed) {
        const { offerId } = code;
        end(JOIN.expired);
        void sendWithdraw(offerId);
        return;
      }
      code.state = state;
      return;
    }
    if (state === "scanned") {
      const first = !code.scanned;
      code.state = "scanned";
      code.scanned = true;
      code.requestId = offer.requestId;
      code.deviceLabel = offer.deviceLabel;
      stopCountdown();
      view.drawCode(null);
      view.showRequest(scannedWords(offer.deviceLabel, offer.scannedAt));
      if (first) say(JOIN.scannedFirst);
      return;
    }
    const scanned = code.scanned;
    if (state === "joined") end(joinedWords(offer.deviceLabel ?? code.deviceLabel, offer.joinedAt));
    else if (state === "expired") end(scanned ? JOIN.requestExpired : JOIN.codeExpired);
    else if (state === "cancelled") end(JOIN.withdrawn);
    else end(JOIN.burned);
  }

  // "Review and allow": the six digits the scanned device shows go to the approval review.
  function allow(typed) {
    if (stopped || destroyed || code === null || code.state !== "scanned") return false;
    const digits = String(typed ?? "").trim();
    if (!/^\d{6}$/.test(digits)) {
      say(JOIN.digits);
      return false;
    }
    const refusal = review({ requestId: code.requestId, code: digits });
    if (refusal) {
      say(refusal);
      return false;
    }
    view.clearDigits();
    say(JOIN.reviewing);
    return true;
  }

  // Hides the code at once, then asks the native side to withdraw it.
  async function withdraw(words = JOIN.withdrawn) {
    if (!live()) return;
    const { offerId } = code;
    end(null);
    const confirmed = await sendWithdraw(offerId);
    if (!stopped && !destroyed) say(confirmed ? words : JOIN.unconfirmed);
  }

  // The entry hid: a shown code is withdrawn and the panel hides until the next probe.
  function leave() {
    probeCounter += 1;
    storeAvailable = false;
    const withdrawn = withdraw(JOIN.pageClosed);
    view.setPanelShown(false);
    return withdrawn;
  }

  function stop() {
    stopped = true;
    probeCounter += 1;
    if (live()) {
      const { offerId } = code;
      end(null);
      void sendWithdraw(offerId);
    }
    view.setPanelShown(false);
    say(JOIN_STOPPED);
  }

  // Page close: the withdrawal goes out without waiting for its answer.
  function destroy() {
    if (live()) {
      const { offerId } = code;
      end(null);
      void sendWithdraw(offerId);
    }
    destroyed = true;
    probeCounter += 1;
    stopTimers();
  }

  return {
    probe,
    show,
    allow,
    notMine: () => withdraw(JOIN.notMine),
    withdraw,
    leave,
    stop,
    destroy,
    busy: () => inFlight || live(),
    shown,
    live,
    storeAvailable: () => storeAvailable,
  };
}

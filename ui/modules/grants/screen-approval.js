// Screen approvals on the page: the answers it accepts from the native side, its words and
// the form checks. The two controllers live in screen-approval-controller.js and
// screen-join-offer.js and are offered here too, so the whole layer is one import. Nothing
// here touches a document. In this build the native side answers that approval is
// unavailable, and the availability gate keeps all of it hidden.

export const UNAVAILABLE = "Screen approval is unavailable on this device right now.";
export const OUTCOME_UNKNOWN = "The outcome is unknown. Refresh the screen's status; do not try again yet.";
export const INVALID_CARD = "The native approval card was invalid. Prepare a new request.";
export const RENEWAL_CHANGED = "The native renewal card changed. Refresh the screen list and request before deciding.";
export const REMOVAL_CHANGED = "The native removal card changed. Refresh the list before deciding.";
export const REMOVAL_REFUSED =
  "Removal was refused. Refresh the list and explicitly select the current replacement before trying again.";
export const STOPPED = "This machine is stopped. Screen approval is unavailable.";
export const CANCELLED = "Screen request cancelled. No change was confirmed by this card.";
export const EXPIRED = "This approval expired. Prepare it again before deciding.";
export const JOIN_UNAVAILABLE = "Showing a code is unavailable on this device right now.";
export const JOIN_STOPPED = "This machine is stopped. Showing a code is unavailable.";
export const POOL_NAME = "This device's home pool";
export const APPROVE_FORM_FAILED = "Enter a request ID, six digits and bounded whole-number limits.";
export const RENEWAL_FORM_FAILED = "Select a screen and enter a fresh request ID, six digits and new whole-number limits.";

export const APPROVAL_WORDS = Object.freeze({
  refused: "This approval was refused. Refresh the request before trying again.",
  unavailable: UNAVAILABLE,
  expired: EXPIRED,
  stopped: STOPPED,
  outcome_unknown: OUTCOME_UNKNOWN,
});
export const JOIN_WORDS = Object.freeze({
  refused: "This device could not show a code just now. Try again in a minute.",
  unavailable: JOIN_UNAVAILABLE,
  expired: "That code had already expired. Show a new code.",
  stopped: JOIN_STOPPED,
  outcome_unknown: "The code may not have been made. Show a new code: making one retires any earlier code.",
});

export const approvalWords = (code, fallback = UNAVAILABLE) =>
  typeof code === "string" && Object.hasOwn(APPROVAL_WORDS, code) ? APPROVAL_WORDS[code] : fallback;
export const joinWords = (code) =>
  typeof code === "string" && Object.hasOwn(JOIN_WORDS, code) ? JOIN_WORDS[code] : JOIN_UNAVAILABLE;
export const knownCode = (code) => typeof code === "string" && Object.hasOwn(APPROVAL_WORDS, code);

// What the review card says in each mode.
export const MODES = Object.freeze({
  approve: Object.freeze({
    title: "Approve this screen?",
    explanation:
      "This screen can ask this pool and spend only the allowance below. Its prompts and answers are hub-readable. It cannot join as a device, share files, change settings, or approve another screen.",
    hint: "Compare the six digits on the nearby screen before deciding. Preparing this card did not approve it.",
    button: "Approve screen",
    preparing: "Preparing a one-use screen approval card…",
    sending: "Sending this one-use approval…",
    done: "Screen approved. Its claim and later requests remain subject to the allowance and expiry.",
  }),
  renew: Object.freeze({
    title: "Renew this screen?",
    explanation:
      "The screen gets a new credential only after it claims this approved request. That credential replaces the old one, receives the new limits and expiry shown here, and cannot read old jobs or outputs or inherit old usage. Jobs already accepted are not cancelled.",
    hint: "Compare the request ID and six digits on the nearby screen. Preparing this card did not renew it; approve only after checking the new limits.",
    button: "Approve renewal",
    preparing: "Preparing a one-use renewal card…",
    sending: "Sending this one-use renewal approval…",
    done: "Renewal approved. The screen must claim the new credential; the old one is replaced only at claim.",
  }),
  revoke: Object.freeze({
    title: "Remove this screen?",
    explanation:
      "Remove this named screen from this home pool. Its next request will be refused. Check the name and expiry before removing it.",
    hint: "Preparing this card did not remove the screen. Removal happens only when you press Remove screen.",
    button: "Remove screen",
    preparing: "Preparing a one-use removal card…",
    sending: "Removing this named screen…",
    done: "Screen removed. Its next request will be refused.",
  }),
});

// A request identifier typed in the approve form: versions 1 to 8, variant 8, 9, a or b.
export const requestIdValid = (text) =>
  typeof text === "string" && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i.test(text);
// An identifier the native side hands out: versions 1 to 5, lower case.
export const nativeIdValid = (text) =>
  typeof text === "string" && /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(text);
export const digitsValid = (text) => typeof text === "string" && /^\d{6}$/.test(text);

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

// The four limits as typed into an allowance, or null.
export function readAllowance(limits) {
  const allowance = {};
  for (const [key, max] of Object.entries(LIMITS)) {
    const n = readLimit(limits?.[key], max);
    if (n === null) return null;
    allowance[key] = n;
  }
  return allowance;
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
  const allowance = readAllowance(limits);
  const id = String(requestId ?? "").trim();
  const digits = String(code ?? "").trim();
  if (allowance === null || !requestIdValid(id) || !digitsValid(digits)) return null;
  return { ceremonyId: id, code: digits, allowance };
}

// The renewal form's fields for the selected screen into a renewal input, or null.
export function renewalInput(selectedId, { requestId, code, ...limits }) {
  const allowance = readAllowance(limits);
  const id = String(requestId ?? "").trim();
  const digits = String(code ?? "").trim();
  if (allowance === null || !nativeIdValid(selectedId) || !nativeIdValid(id) || id === selectedId) return null;
  if (!digitsValid(digits)) return null;
  return { predecessorId: selectedId, ceremonyId: id, code: digits, allowance };
}

const isDateText = (t) => typeof t === "string" && t.length > 0 && Number.isFinite(Date.parse(t));
const length = (t) => Array.from(t).length;
// A name shown as text: 1 to max characters, none below U+0020 nor U+007F.
const plainText = (t, max) => typeof t === "string" && length(t) >= 1 && length(t) <= max && !/[\u0000-\u001f\u007f]/.test(t);
// A card's label and pool name: 1 to 120 characters, none below U+0020.
const cardText = (t) => typeof t === "string" && length(t) >= 1 && length(t) <= 120 && !/[\u0000-\u001f]/.test(t);
const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const handleValid = (h) => typeof h === "string" && h.length >= 1 && h.length <= 200;

// The card's own expiry: in the future, not after the request's expiry, at most 60.5 s ahead.
function timingKept(card, now) {
  if (!isDateText(card.expiresAt) || !isDateText(card.preparedUntil)) return false;
  const until = Date.parse(card.preparedUntil);
  return until > now && until <= Date.parse(card.expiresAt) && until - now <= 60_500;
}

// The named screens of a list answer, or null for anything else (the placeholder included).
export function acceptScreens(answer) {
  if (!isObject(answer) || answer.kind !== "screens" || !Array.isArray(answer.screens) || answer.screens.length > 32) {
    return null;
  }
  const ids = new Set();
  for (const s of answer.screens) {
    if (!isObject(s) || !nativeIdValid(s.id) || ids.has(s.id)) return null;
    ids.add(s.id);
    if (!plainText(s.label, 120) || s.poolName !== POOL_NAME || !isDateText(s.expiresAt)) return null;
    if (s.revokedAt !== null && !isDateText(s.revokedAt)) return null;
  }
  return answer.screens.map((s) => ({ id: s.id, label: s.label, poolName: s.poolName, expiresAt: s.expiresAt, revokedAt: s.revokedAt }));
}

export const screenRemoved = (screen) => screen.revokedAt !== null && screen.revokedAt !== undefined;
export const screenExpired = (screen, now) => Date.parse(screen.expiresAt) <= now;

// A prepared answer for an approve input, accepted only when it repeats the input and keeps
// the timing rules; else null.
export function acceptPrepared(answer, input, now) {
  if (!isObject(answer) || answer.kind !== "prepared" || !handleValid(answer.handle)) return null;
  const { handle, card } = answer;
  if (!isObject(card) || Object.hasOwn(card, "kind")) return null;
  if (card.ceremonyId !== input.ceremonyId || card.code !== input.code) return null;
  if (!isObject(card.allowance) || Object.keys(LIMITS).some((k) => card.allowance[k] !== input.allowance[k])) return null;
  if (!cardText(card.label) || !cardText(card.poolName)) return null;
  if (!timingKept(card, now)) return null;
  return { handle, card };
}

const RENEWAL_KEYS = [
  "allowance", "ceremonyId", "code", "expiresAt", "kind", "label", "poolName", "predecessorExpiresAt", "predecessorId",
  "preparedUntil",
].join();

// A renewal card for a renewal input of the listed screen, or null.
export function acceptRenewal(answer, input, screen, now) {
  if (!isObject(answer) || answer.kind !== "prepared" || !handleValid(answer.handle) || !screen) return null;
  const { handle, card } = answer;
  if (!isObject(card) || card.kind !== "renewal" || Object.keys(card).sort().join() !== RENEWAL_KEYS) return null;
  const a = card.allowance;
  if (!isObject(a) || Object.keys(a).sort().join() !== Object.keys(LIMITS).sort().join() || !allowanceValid(a)) return null;
  if (Object.keys(LIMITS).some((k) => a[k] !== input.allowance[k])) return null;
  if (card.predecessorId !== input.predecessorId || card.ceremonyId !== input.ceremonyId || card.code !== input.code) {
    return null;
  }
  if (card.label !== screen.label || card.poolName !== screen.poolName || card.predecessorExpiresAt !== screen.expiresAt) {
    return null;
  }
  if (!timingKept(card, now) || Date.parse(card.expiresAt) <= now) return null;
  return { handle, card };
}

// A removal card for the listed screen, or null.
export function acceptRemoval(answer, screen, now) {
  if (!isObject(answer) || answer.kind !== "prepared" || !handleValid(answer.handle) || !screen) return null;
  const { handle, card } = answer;
  if (!isObject(card) || card.credentialId !== screen.id || card.label !== screen.label) return null;
  if (card.expiresAt !== screen.expiresAt || card.poolName !== POOL_NAME || !timingKept(card, now)) return null;
  return { handle, card };
}

export function allowanceLine(a, renewal = false) {
  return `${renewal ? "New limits: up to" : "Up to"} ${a.rateLimitPerMinute} requests a minute, ${a.dailyJobBudget} jobs a day, ${a.dailyCompletionTokenBudget} answer tokens a day, for ${a.lifetimeSeconds} seconds after claim.`;
}

export function screenStatus(screen, now) {
  if (screenRemoved(screen)) return `Removed · expiry ${screen.expiresAt}`;
  if (screenExpired(screen, now)) return `Expired · ${screen.expiresAt}`;
  return `Expires ${screen.expiresAt}`;
}

// A shown code, accepted only with a well-formed offer, a near expiry and a QR of a real size.
export function acceptShown(answer, now) {
  if (!isObject(answer) || answer.kind !== "shown" || !nativeIdValid(answer.offerId)) return null;
  if (!isDateText(answer.expiresAt)) return null;
  const ahead = Date.parse(answer.expiresAt) - now;
  if (ahead <= 0 || ahead > 330_000) return null;
  const qr = answer.qr;
  if (!isObject(qr)) return null;
  const width = qr.width;
  if (!Number.isInteger(width) || width < 21 || width > 177 || (width - 17) % 4 !== 0) return null;
  if (!Array.isArray(qr.modules) || qr.modules.length !== width * width) return null;
  if (!qr.modules.every((m) => typeof m === "boolean")) return null;
  return { offerId: answer.offerId, expiresAt: Date.parse(answer.expiresAt), qr: { width, modules: qr.modules } };
}

export const OFFER_STATES = Object.freeze(["open", "scanning", "scanned", "joined", "expired", "cancelled", "burned"]);
const offerDate = (t) => t === null || (typeof t === "string" && t.length <= 40);

// The offer of a state reading for the code `offerId`, or null.
export function acceptOfferState(answer, offerId) {
  if (!isObject(answer) || answer.kind !== "state" || !isObject(answer.offer)) return null;
  const o = answer.offer;
  if (o.offerId !== offerId || !OFFER_STATES.includes(o.state)) return null;
  for (const key of ["expiresAt", "scannedAt", "requestExpiresAt", "joinedAt"]) {
    if (!offerDate(o[key] ?? null)) return null;
  }
  const label = o.deviceLabel ?? null;
  const request = o.requestId ?? null;
  if (label !== null && !plainText(label, 120)) return null;
  if (request !== null && !nativeIdValid(request)) return null;
  if (o.state === "scanned" && (o.scannedAt == null || o.requestExpiresAt == null || label === null || request === null)) {
    return null;
  }
  return {
    offerId: o.offerId,
    state: o.state,
    expiresAt: o.expiresAt ?? null,
    scannedAt: o.scannedAt ?? null,
    requestExpiresAt: o.requestExpiresAt ?? null,
    joinedAt: o.joinedAt ?? null,
    deviceLabel: label,
    requestId: request,
  };
}

// A device's own name, kept apart from the words around it.
export const isolated = (label) => `\u2068${label}\u2069`;

// The local hour and minute of a date text, or "just now" when it does not parse.
export function clockTime(text) {
  const at = typeof text === "string" ? Date.parse(text) : Number.NaN;
  if (!Number.isFinite(at)) return "just now";
  const d = new Date(at);
  return `${String(d.getHours()).padStart(2, "0")}:${String(d.getMinutes()).padStart(2, "0")}`;
}

// "m:ss" of the time left.
export function countdownWords(msLeft) {
  const seconds = Math.max(0, Math.ceil(msLeft / 1000));
  return `Works once, for ${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")} more.`;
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

// The availability gate: only the exact value true counts as ready, and an answer overtaken
// by a newer ask is dropped. `onReady(ready)` is told each counted answer.
export function createAvailabilityGate(ask, onReady) {
  let counter = 0;
  let stopped = false;
  let ready = false;
  return {
    async check() {
      if (stopped) return false;
      const mine = ++counter;
      let answer = false;
      try {
        answer = (await ask()) === true;
      } catch {
        answer = false;
      }
      if (mine !== counter || stopped) return false;
      ready = answer;
      onReady(answer);
      return answer;
    },
    notReady() {
      counter += 1;
      ready = false;
      onReady(false);
    },
    stop() {
      counter += 1;
      stopped = true;
      ready = false;
      onReady(false);
    },
    get stopped() {
      return stopped;
    },
    get ready() {
      return ready;
    },
  };
}

export { createScreenApprovalController } from "./screen-approval-controller.js";
export { createScreenJoinOfferController } from "./screen-join-offer.js";

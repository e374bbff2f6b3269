// The handoff panel's logic and words: strict decoders of the owner's view (from the daemon)
// and the native view (from this application), the failure sentences, and the controller that
// reconciles the two views, runs the buttons' commands and holds the single-use ticket. No
// document here; vistrel-handoff-view.js builds the panel, draws the QR picture and runs the
// timers the controller asks for.

export const PANEL_ID = "vistrel-handoff-panel";
export const MAX_CARD_BYTES = 131_072;
export const MAX_QR_WIDTH = 177;
export const TICKET_TTL_MS = 120_000;
export const POLL_PERIOD_MS = 1_000;
const MAX_TOTAL = 1_099_511_627_776;

export const HANDOFF_WORDS = Object.freeze({
  heading: "Open in headset",
  description: "Choose an owner device and review how this video will be shared.",
  checking: "Checking handoff…",
  destinationName: "Enrolled owner destination",
  chooseEntry: "Choose an enrolled owner device",
  destination: "Destination",
  ownerReview: "Owner review",
  acknowledge: "I have read this review.",
  prepare: "Prepare handoff",
  approve: "Approve reviewed handoff",
  upload: "Upload and open in headset",
  cancel: "Cancel handoff",
  revoke: "Revoke handoff",
  clear: "Clear handoff",
  openLink: "Open handoff link",
  linkName: "Handoff link",
  qrName: "Handoff QR code",
  chooseFirst: "Choose an enrolled owner device first.",
  preparing: "Native handoff review is being prepared.",
  approved: "Approved. Upload remains a separate action.",
  uploading: "Native upload is in progress; waiting for its receipt.",
  cancelled: "Handoff cancelled.",
  alreadyEnded: "The handoff already ended. Its local state is cleared.",
  revoked: "Handoff revoked by the owner.",
  otherReview: "Another handoff is awaiting review.",
  noteQueued: "Sealed note queued.",
  ticketShown: "Sealed note queued. The handoff link is single-use and expires two minutes after upload completes.",
});

export const STATUS_LABELS = Object.freeze({
  idle: "Ready",
  "review-required": "Review required",
  uploading: "Uploading",
  "ticket-ready": "Link ready",
  "lease-active": "Handoff active",
  failed: "Handoff failed",
  "native-failed": "Handoff failed",
  cancelled: "Cancelled",
});

const FAILURES = Object.freeze({
  vistrel_handoff_busy: "Another Vistrel handoff is already in progress.",
  vistrel_handoff_stale: "The handoff review is no longer current.",
  vistrel_handoff_expired: "The handoff expired; prepare it again.",
  vistrel_handoff_permission_revoked: "The destination is no longer available to the owner.",
  vistrel_handoff_acknowledgement_required: "Read the review and acknowledge it before approving.",
  vistrel_handoff_file_invalid: "The prepared local file is no longer valid.",
  vistrel_handoff_digest_mismatch: "The prepared file changed before upload.",
  vistrel_gateway_disabled: "The handoff gateway is not enabled on this device.",
  vistrel_handoff_unavailable: "The native handoff service is unavailable.",
});

const STATUSES = Object.keys(STATUS_LABELS);
const ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[1-5][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;
const CARD = /^sha256:[0-9a-f]{64}$/;
const CODE = /^[A-Za-z0-9_-]{1,96}$/;
const TERMINAL = new Set(["idle", "cancelled", "failed", "native-failed", "lease-active"]);
const RETIRING = new Set(["idle", "cancelled", "failed", "native-failed"]);
const FINAL = new Set(["lease-active", "failed", "native-failed", "cancelled"]);

// The QR canvas: a quiet zone of 4 modules on every side; the module size is the whole part of
// 320 over the span, at least 1.
export function qrLayout(width) {
  const span = width + 8;
  const module = Math.max(1, Math.floor(320 / span));
  return { span, module, side: span * module };
}

export const isId = (v) => typeof v === "string" && ID.test(v);

// The code word of an error: a code-shaped text, else "vistrel_handoff_unavailable".
export function handoffErrorCode(error) {
  const text = typeof error === "string" ? error : error?.message;
  return typeof text === "string" && CODE.test(text) ? text : "vistrel_handoff_unavailable";
}

export function failureText(code) {
  const word = CODE.test(code ?? "") ? code : "vistrel_handoff_unavailable";
  return Object.hasOwn(FAILURES, word) ? FAILURES[word] : "The handoff could not be completed.";
}

// A plain object whose keys all come from the allowed list; own data members only.
function record(value, allowed) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return null;
  const out = {};
  for (const key of Reflect.ownKeys(value)) {
    if (typeof key !== "string" || !allowed.includes(key)) return null;
    const d = Object.getOwnPropertyDescriptor(value, key);
    if (!d.enumerable || !("value" in d)) return null;
    out[key] = d.value;
  }
  return out;
}

const absentOr = (v, test) => v === undefined || v === null || test(v);
const safe = (v, lo, hi) => Number.isSafeInteger(v) && v >= lo && v <= hi;
const text = (v, max) => typeof v === "string" && v.length > 0 && v.length <= max;

export function decodeQr(value) {
  const r = record(value, ["width", "modules"]);
  if (!r || !safe(r.width, 1, MAX_QR_WIDTH) || !Array.isArray(r.modules)) return null;
  if (r.modules.length !== r.width * r.width || !r.modules.every((m) => typeof m === "boolean")) return null;
  return { width: r.width, modules: r.modules };
}

function linkOk(link) {
  if (typeof link !== "string") return false;
  try {
    const url = new URL(link);
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

export function decodeOperation(value) {
  const r = record(value, ["schemaVersion", "status", "requestId", "nextOffset", "totalBytes"]);
  if (!r || !STATUSES.includes(r.status)) return null;
  if (!absentOr(r.requestId, isId) || !absentOr(r.nextOffset, (v) => safe(v, 0, Number.MAX_SAFE_INTEGER))) return null;
  if (!absentOr(r.totalBytes, (v) => safe(v, 1, MAX_TOTAL))) return null;
  return { status: r.status, requestId: r.requestId ?? null, nextOffset: r.nextOffset ?? null, totalBytes: r.totalBytes ?? null };
}

const REVIEW_KEYS = ["schemaVersion", "status", "requestId", "appTokenId", "fileSha256", "sizeBytes", "mime",
  "sourceClock", "destinationDeviceId", "destinationLabel", "threadId", "gatewayOrigin", "gatewayPlaintext",
  "uploadTtlSeconds", "ticketTtlSeconds", "leaseTtlSeconds", "policyPreview", "rendered", "cardSha256"];

export function decodeReview(value) {
  const r = record(value, REVIEW_KEYS);
  if (!r || !isId(r.requestId) || !absentOr(r.appTokenId, isId)) return null;
  if (typeof r.cardSha256 !== "string" || !CARD.test(r.cardSha256)) return null;
  if (!text(r.rendered, MAX_CARD_BYTES) || !text(r.destinationLabel, 256)) return null;
  return { requestId: r.requestId, appTokenId: r.appTokenId ?? null, cardSha256: r.cardSha256,
    destinationLabel: r.destinationLabel, rendered: r.rendered };
}

const HANDOFF_KEYS = ["schemaVersion", "status", "requestId", "link", "recipientDeviceId", "threadId", "note",
  "ticketTtlSeconds", "fileSha256", "sizeBytes", "mime", "sourceClock"];

export function decodeHandoff(value, qr) {
  const r = record(value, HANDOFF_KEYS);
  if (!r || !isId(r.requestId) || !linkOk(r.link)) return null;
  let picture = null;
  if (qr !== undefined && qr !== null) {
    picture = decodeQr(qr);
    if (!picture) return null;
  }
  return { requestId: r.requestId, link: r.link, qr: picture };
}

export function decodeReceipt(value) {
  const r = record(value, ["schemaVersion", "status", "requestId", "link", "qr"]);
  if (!r || r.status !== "ok" || !isId(r.requestId) || !linkOk(r.link) || !("qr" in r)) return null;
  let picture = null;
  if (r.qr !== null) {
    picture = decodeQr(r.qr);
    if (!picture) return null;
  }
  return { requestId: r.requestId, link: r.link, qr: picture };
}

function handoffAndMessage(r) {
  let handoff = null;
  if (r.handoff !== undefined && r.handoff !== null) {
    handoff = decodeHandoff(r.handoff, r.qr);
    if (!handoff) return null;
  }
  if (!absentOr(r.messageStatus, (v) => text(v, 64))) return null;
  return { handoff, messageStatus: r.messageStatus ?? null };
}

export function decodeOwnerStatus(value) {
  const r = record(value, ["schemaVersion", "status", "destinations", "operation", "review", "handoff", "messageStatus", "qr"]);
  if (!r || r.status !== "ok" || !Array.isArray(r.destinations) || !("review" in r)) return null;
  const destinations = [];
  for (const entry of r.destinations) {
    const d = record(entry, ["deviceId", "label"]);
    if (!d || !isId(d.deviceId) || !text(d.label, 256)) return null;
    destinations.push({ deviceId: d.deviceId, label: d.label });
  }
  const operation = decodeOperation(r.operation);
  if (!operation) return null;
  let review = null;
  if (r.review !== null) {
    review = decodeReview(r.review);
    if (!review) return null;
  }
  const rest = handoffAndMessage(r);
  if (!rest) return null;
  return { destinations, operation, review, ...rest };
}

export function decodeNativeStatus(value) {
  const r = record(value, ["schemaVersion", "status", "requestId", "nextOffset", "totalBytes", "handoff",
    "messageStatus", "qr", "review", "fullReview", "rendered", "cardSha256", "appTokenId"]);
  if (!r) return null;
  const operation = decodeOperation({ schemaVersion: r.schemaVersion, status: r.status, requestId: r.requestId,
    nextOffset: r.nextOffset, totalBytes: r.totalBytes });
  if (!operation) return null;
  const rest = handoffAndMessage(r);
  if (!rest) return null;
  return { ...operation, ...rest };
}

export const initialNative = () => ({ status: "idle", requestId: null, nextOffset: null, totalBytes: null, handoff: null, messageStatus: null });
export const initialOwner = () => ({ destinations: [], operation: { status: "idle", requestId: null, nextOffset: null, totalBytes: null }, review: null, handoff: null, messageStatus: null });

// The controller. `deps`: `invoke`, `render(model)`, `showReceipt(receipt | null)`,
// `visible()`, `schedule(kind)` (start the owner or native poll timer) and `timers`
// (`now`, `setTimeout`, `clearTimeout`).
export function createHandoffController({ invoke, render, showReceipt, visible, schedule, timers }) {
  const s = {
    current: initialOwner(), native: initialNative(), busy: false, disposed: false,
    running: { owner: false, native: false }, started: { owner: -Infinity, native: -Infinity },
    ticketTimer: null, shownLink: null, shownRequestId: null, suppressedRequestId: null,
    preparedRequestId: null, preparedAppTokenId: null, preparedCardSha256: null,
    reviewKey: null, messageQueuedShown: false, lifecycleGeneration: 0, actionGeneration: 0,
    retired: null, checked: false, selected: "", outcome: "",
  };

  function effective() {
    const op = s.current.operation;
    if (op.requestId !== null || op.status !== "idle" || (s.native.requestId !== null && s.native.requestId === s.retired)) return op;
    const n = s.native;
    return { status: n.status, requestId: n.requestId, nextOffset: n.nextOffset, totalBytes: n.totalBytes };
  }
  function ownReview() {
    const r = s.current.review;
    return r !== null && r.requestId === s.preparedRequestId &&
      (s.preparedAppTokenId === null || r.appTokenId === s.preparedAppTokenId) && r.cardSha256 === s.preparedCardSha256;
  }

  function model() {
    const eff = effective();
    const own = ownReview();
    const review = s.current.review;
    const idleOwner = s.current.operation.status === "idle";
    // Only an owner review that is not this panel's is another handoff; before the owner's view
    // names the panel's own review there is none to speak of.
    if (eff.status === "review-required" && review !== null && !own) s.outcome = HANDOFF_WORDS.otherReview;
    return {
      statusLine: `Handoff: ${STATUS_LABELS[eff.status]}`,
      reviewShown: own && eff.status === "review-required",
      destinationLabel: review?.destinationLabel ?? null,
      card: review?.rendered ?? null,
      checked: s.checked,
      approveEnabled: !s.busy && own && eff.status === "review-required" && s.checked,
      uploadEnabled: !s.busy && eff.status === "uploading",
      prepareEnabled: !s.busy && s.current.destinations.length > 0 && eff.status === "idle" && s.native.requestId === null,
      cancelEnabled: !s.busy && eff.requestId !== null && eff.status !== "idle" && eff.status !== "lease-active",
      revokeEnabled: !s.busy && (eff.requestId !== null || s.native.requestId !== null),
      revokeLabel: idleOwner && s.native.requestId !== null ? HANDOFF_WORDS.clear : HANDOFF_WORDS.revoke,
      barShown: eff.status === "uploading",
      barMax: eff.status === "uploading" && eff.totalBytes !== null ? eff.totalBytes : null,
      barValue: eff.nextOffset ?? 0,
      destinations: s.current.destinations,
      selected: s.selected,
      outcome: s.outcome,
    };
  }
  const draw = () => { if (!s.disposed) render(model()); };
  const say = (sentence) => { s.outcome = sentence; draw(); };

  function clearReceipt() {
    if (s.ticketTimer !== null) timers.clearTimeout(s.ticketTimer);
    s.ticketTimer = null;
    const request = s.shownRequestId ?? s.native.handoff?.requestId ?? s.current.handoff?.requestId ?? null;
    if (request !== null) s.suppressedRequestId = request;
    s.shownLink = null;
    s.shownRequestId = null;
    s.native = { ...s.native, handoff: null };
    s.current = { ...s.current, handoff: null };
    showReceipt(null);
  }
  function renderReceipt(ticket) {
    if (ticket.requestId === s.suppressedRequestId || ticket.link === s.shownLink) return;
    s.shownLink = ticket.link;
    s.shownRequestId = ticket.requestId;
    s.suppressedRequestId = null;
    showReceipt(ticket);
    say(HANDOFF_WORDS.ticketShown);
    if (s.ticketTimer !== null) timers.clearTimeout(s.ticketTimer);
    s.ticketTimer = timers.setTimeout(() => { s.ticketTimer = null; clearReceipt(); draw(); }, TICKET_TTL_MS);
  }
  const ownerTicketReady = (id) => s.current.operation.status === "ticket-ready" && s.current.operation.requestId === id;

  async function poll(kind, command, decode, apply) {
    if (s.disposed || s.running[kind] || !visible()) return;
    if (timers.now() - s.started[kind] < POLL_PERIOD_MS) return;
    s.started[kind] = timers.now();
    const generation = s.lifecycleGeneration;
    s.running[kind] = true;
    try {
      let decoded = null;
      let failure = null;
      try {
        decoded = decode(await invoke(command));
        if (!decoded) failure = "vistrel_handoff_invalid_status";
      } catch (error) {
        failure = handoffErrorCode(error);
      }
      if (generation !== s.lifecycleGeneration || s.disposed) return;
      apply(decoded, failure);
    } finally {
      s.running[kind] = false;
      if (!s.disposed && visible()) schedule(kind);
    }
  }

  function applyOwner(decoded, failure) {
    if (failure) return say(failureText(failure));
    const previous = s.current.operation;
    const key = decoded.review ? `${decoded.review.requestId}:${decoded.review.cardSha256}` : null;
    if (key !== s.reviewKey) s.checked = false;
    s.reviewKey = key;
    const op = decoded.operation;
    const transition = op.requestId !== previous.requestId || op.status !== previous.status;
    s.current = decoded;
    const terminal = op.requestId === null || TERMINAL.has(op.status);
    if (transition) {
      const prior = previous.requestId ?? s.native.requestId;
      const invalidated = terminal || (op.requestId !== null && s.native.requestId !== null && op.requestId !== s.native.requestId) ||
        (previous.requestId !== null && previous.requestId !== op.requestId);
      if (invalidated) s.lifecycleGeneration += 1;
      if (RETIRING.has(op.status)) {
        s.retired = op.requestId ?? prior;
      } else if (op.requestId !== null && op.requestId !== s.retired) {
        s.retired = null;
      }
      if (invalidated) {
        s.actionGeneration += 1;
        s.busy = false;
        if (s.shownLink !== null || s.native.handoff !== null || s.current.handoff !== null) clearReceipt();
      }
    }
    if (s.shownLink !== null && (op.requestId === null || op.requestId !== s.shownRequestId || op.status !== "ticket-ready")) {
      clearReceipt();
    } else if (s.native.handoff !== null && terminal) {
      s.native = { ...s.native, handoff: null };
    }
    if (!s.current.destinations.some((d) => d.deviceId === s.selected)) s.selected = "";
    draw();
    if (op.requestId !== null && ownerTicketReady(op.requestId) && s.native.status === "ticket-ready" &&
        s.native.requestId === op.requestId && s.native.handoff) {
      renderReceipt(s.native.handoff);
    }
  }

  function applyNative(decoded, failure) {
    const op = s.current.operation;
    if (failure) {
      clearReceipt();
      const final = FINAL.has(op.status) || (op.status === "idle" && s.retired !== null);
      if (!final) say(failureText(failure));
      else draw();
      return;
    }
    if (decoded.requestId !== null && decoded.requestId === s.retired) return;
    if (op.requestId !== null && decoded.requestId !== op.requestId) return;
    if (op.requestId !== null && ["lease-active", "failed", "native-failed", "cancelled"].includes(op.status)) return;
    const same = decoded.requestId === s.native.requestId;
    const next = { ...decoded };
    if (next.status === "ticket-ready" && !next.handoff && same) next.handoff = s.native.handoff;
    if (next.messageStatus === null) next.messageStatus = same ? s.native.messageStatus : null;
    if (s.shownLink !== null && (decoded.requestId !== s.shownRequestId || decoded.status !== "ticket-ready")) clearReceipt();
    s.native = next;
    draw();
    if (next.handoff && next.status === "ticket-ready" && ownerTicketReady(next.requestId)) {
      renderReceipt(next.handoff);
    } else if (decoded.messageStatus === "queued" && !s.messageQueuedShown) {
      s.messageQueuedShown = true;
      say(HANDOFF_WORDS.noteQueued);
    }
  }

  const refreshOwner = () => poll("owner", "vistrel_handoff_owner_status", decodeOwnerStatus, applyOwner);
  const refreshNative = () => poll("native", "vistrel_handoff_status", decodeNativeStatus, applyNative);

  async function run(command, payload, onSuccess) {
    if (s.busy || s.disposed) return;
    s.lifecycleGeneration += 1;
    const generation = ++s.actionGeneration;
    s.busy = true;
    draw();
    try {
      const answer = await invoke(command, payload);
      if (generation !== s.actionGeneration || s.disposed) return;
      onSuccess(answer);
      refreshOwner();
      refreshNative();
    } catch (error) {
      if (generation !== s.actionGeneration || s.disposed) return;
      s.outcome = failureText(handoffErrorCode(error));
    } finally {
      if (generation === s.actionGeneration && !s.disposed) {
        s.busy = false;
        draw();
      }
    }
  }

  return {
    get state() { return s; },
    model,
    refreshOwner,
    refreshNative,
    start() { draw(); refreshOwner(); refreshNative(); },
    select(deviceId) { s.selected = deviceId; s.checked = false; s.preparedRequestId = s.preparedAppTokenId = s.preparedCardSha256 = null; draw(); },
    check(flag) { s.checked = flag; draw(); },
    prepare() {
      if (!isId(s.selected)) return say(HANDOFF_WORDS.chooseFirst);
      return run("vistrel_handoff_prepare", { destinationDeviceId: s.selected }, (answer) => {
        s.messageQueuedShown = false;
        const review = [answer?.fullReview, answer?.review, answer].map(decodeReview).find(Boolean) ?? null;
        const nativeView = decodeNativeStatus(answer);
        if (nativeView) s.native = nativeView;
        if (review) {
          s.preparedRequestId = review.requestId;
          s.preparedAppTokenId = review.appTokenId;
          s.preparedCardSha256 = review.cardSha256;
        } else if (isId(answer?.requestId) && isId(answer?.appTokenId) && CARD.test(answer?.cardSha256 ?? "")) {
          s.preparedRequestId = answer.requestId;
          s.preparedAppTokenId = answer.appTokenId;
          s.preparedCardSha256 = answer.cardSha256;
        }
        s.outcome = HANDOFF_WORDS.preparing;
      });
    },
    approve() {
      const r = s.current.review;
      if (!r || !ownReview() || r.appTokenId === null || !s.checked) return undefined;
      return run("vistrel_handoff_approve", { appTokenId: r.appTokenId, requestId: r.requestId, cardSha256: r.cardSha256, acknowledged: true }, () => {
        s.checked = false;
        s.outcome = HANDOFF_WORDS.approved;
      });
    },
    upload() {
      const id = effective().requestId;
      if (id === null) return undefined;
      return run("vistrel_handoff_upload", { requestId: id }, (answer) => {
        const ticket = decodeReceipt(answer) ?? (answer && typeof answer === "object" ? decodeHandoff(answer.handoff, answer.qr) : null);
        if (ticket) renderReceipt(ticket);
        // An upload that could not start answers the failed view: nothing is in progress.
        else if (answer?.status === "failed") s.outcome = failureText(answer.code);
        else s.outcome = HANDOFF_WORDS.uploading;
      });
    },
    cancel() {
      const id = effective().requestId;
      if (id === null) return undefined;
      return run("vistrel_handoff_cancel", { requestId: id }, () => {
        clearReceipt();
        s.outcome = HANDOFF_WORDS.cancelled;
      });
    },
    revoke() {
      const id = effective().requestId ?? s.native.requestId;
      if (id === null) return undefined;
      return run("vistrel_handoff_revoke", { requestId: id }, (answer) => {
        clearReceipt();
        if (s.native.requestId === id) s.native = initialNative();
        const absent = answer !== null && typeof answer === "object" && Object.getOwnPropertyDescriptor(answer, "alreadyAbsent")?.value === true;
        s.outcome = absent ? HANDOFF_WORDS.alreadyEnded : HANDOFF_WORDS.revoked;
      });
    },
    dispose() {
      if (s.disposed) return;
      s.disposed = true;
      s.lifecycleGeneration += 1;
      s.actionGeneration += 1;
      clearReceipt();
    },
  };
}

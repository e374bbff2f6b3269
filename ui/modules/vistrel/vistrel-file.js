// The file panel's logic and words: the native file job's answers decoded strictly, the sizes,
// durations and playback times formatted, what the panel shows for each state, and the
// controller that serialises the panel's commands and drops answers of superseded actions.
// No document here; vistrel-file-view.js builds and updates the panel.

export const PANEL_ID = "vistrel-file-panel";
export const MAX_FILE_BYTES = 1_099_511_627_776;
export const MAX_PLAYBACK_DIMENSION = 16_384;
export const MAX_PLAYBACK_TIME_MS = 86_400_000;
export const POLL_PERIOD_MS = 1_000;

export const FILE_WORDS = Object.freeze({
  heading: "Prepare current local file",
  description: "Prepare the file displayed in Vistrel. Sharing is unavailable.",
  checking: "Checking local file status…",
  progress: "Progress",
  notStarted: "Not started",
  preparedSize: "Prepared size",
  digest: "SHA-256 digest",
  mime: "Reported MIME",
  playback: "Playback",
  captured: "Captured clock",
  prepare: "Prepare locally",
  cancel: "Cancel",
  clear: "Clear prepared",
  statusPreparing: "Preparing the displayed local file…",
  statusIdle: "Local file preparation status",
  preparingOutcome: "Preparing locally… Cancel remains available.",
  readyOutcome: "Prepared locally. Sharing is unavailable.",
  cancelledOutcome: "Preparation cancelled. No prepared local file is available.",
  idleOutcome: "Open a local file in Vistrel, then choose Prepare locally.",
  complete: "Complete",
  cancelled: "Cancelled",
  unavailable: "Unavailable",
  noMime: "(browser reported no MIME type)",
  pollFailed: "Unable to read the local preparation status safely.",
  cancelFailed: "The local preparation could not be cancelled safely.",
  clearing: "Clearing the prepared local file…",
  cancelling: "Cancelling local preparation…",
});

const FAILURE_TEXTS = Object.freeze({
  vistrel_file_unavailable: "No displayed local file is available to prepare.",
  vistrel_file_capture_timeout: "The displayed local file could not be captured in time.",
  vistrel_file_capture_failed: "The displayed local file could not be captured.",
  vistrel_file_callback_timeout: "The local preparation host did not respond in time.",
  vistrel_file_timeout: "The local preparation took too long and was stopped.",
  vistrel_file_invalid_response: "The local preparation host returned an invalid response.",
  vistrel_file_invalid_command: "The local preparation request was rejected safely.",
  vistrel_file_request_mismatch: "The displayed local file changed before capture completed.",
  vistrel_file_invalid_offset: "The local preparation host returned an invalid read position.",
  vistrel_file_busy: "The previous local preparation is still cancelling; try again shortly.",
  vistrel_file_window_changed: "The Vistrel viewer changed, so the local file must be prepared again.",
  vistrel_file_expired: "The local preparation expired; prepare the displayed local file again.",
  vistrel_file_cancelled: "Preparation was cancelled before the local file was ready.",
  vistrel_file_empty: "The displayed local file is empty and cannot be prepared.",
  vistrel_file_too_large: "The displayed local file exceeds the local preparation limit.",
  vistrel_file_read_failed: "The displayed local file could not be read.",
  vistrel_file_invalid_status: "The local preparation status was not understood safely.",
  vistrel_file_failed: "The local file could not be prepared.",
});

const CODE = /^[A-Za-z0-9_-]{1,96}$/;
const SHA = /^sha256:[0-9a-f]{64}$/;

export function failureText(code) {
  return Object.hasOwn(FAILURE_TEXTS, code) ? FAILURE_TEXTS[code] : "The local file could not be prepared.";
}

// A plain object whose own keys are exactly these, each an enumerable data property.
export function exactly(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return false;
  const own = Reflect.ownKeys(value);
  if (own.length !== keys.length) return false;
  for (const key of keys) {
    const d = Object.getOwnPropertyDescriptor(value, key);
    if (!d || !d.enumerable || !("value" in d)) return false;
  }
  return true;
}

const safeIn = (v, lo, hi) => Number.isSafeInteger(v) && v >= lo && v <= hi;
const invalid = () => ({ status: "failed", code: "vistrel_file_invalid_status" });

export function decodeFileStatus(reply) {
  if (reply === null || typeof reply !== "object" || Array.isArray(reply)) return invalid();
  const status = Object.getOwnPropertyDescriptor(reply, "status")?.value;
  if (status === "idle" && exactly(reply, ["status"])) return { status: "idle" };
  if (status === "cancelled" && exactly(reply, ["status"])) return { status: "cancelled" };
  if (status === "preparing" && exactly(reply, ["status", "processedBytes", "totalBytes"])) {
    const { processedBytes, totalBytes } = reply;
    if (!safeIn(processedBytes, 0, MAX_FILE_BYTES)) return invalid();
    if (totalBytes !== null && !safeIn(totalBytes, 1, MAX_FILE_BYTES)) return invalid();
    if (totalBytes !== null && processedBytes > totalBytes) return invalid();
    return { status: "preparing", processedBytes, totalBytes };
  }
  if (status === "ready" && exactly(reply, ["status", "sizeBytes", "sha256", "mime", "playback", "capturedAgeMs"])) {
    const { sizeBytes, sha256, mime, playback, capturedAgeMs } = reply;
    if (!safeIn(sizeBytes, 1, MAX_FILE_BYTES) || typeof sha256 !== "string" || !SHA.test(sha256)) return invalid();
    if (typeof mime !== "string" || mime.length > 128 || [...mime].some((c) => c.codePointAt(0) > 127)) return invalid();
    if (!exactly(playback, ["state", "localFile", "width", "height", "timeMs"])) return invalid();
    const { state, localFile, width, height, timeMs } = playback;
    if (!["opened", "playing", "paused"].includes(state) || localFile !== true) return invalid();
    if (!safeIn(width, 1, MAX_PLAYBACK_DIMENSION) || !safeIn(height, 1, MAX_PLAYBACK_DIMENSION)) return invalid();
    if (!safeIn(timeMs, 0, MAX_PLAYBACK_TIME_MS) || !safeIn(capturedAgeMs, 0, Number.MAX_SAFE_INTEGER)) return invalid();
    return { status: "ready", sizeBytes, sha256, mime, playback: { state, localFile, width, height, timeMs }, capturedAgeMs };
  }
  if (status === "failed" && exactly(reply, ["status", "code"]) && typeof reply.code === "string") {
    return { status: "failed", code: CODE.test(reply.code) ? reply.code : "vistrel_file_failed" };
  }
  return invalid();
}

export function fileErrorCode(rejection) {
  if (rejection !== null && typeof rejection === "object" && typeof rejection.code === "string" && CODE.test(rejection.code)) {
    return rejection.code;
  }
  const text = typeof rejection === "string" ? rejection : rejection?.message;
  return typeof text === "string" && CODE.test(text) ? text : "vistrel_file_unavailable";
}

export function formatSize(value) {
  if (!Number.isSafeInteger(value) || value < 0) return "Unknown size";
  if (value < 1024) return `${value} B`;
  const units = ["KiB", "MiB", "GiB", "TiB"];
  let amount = value / 1024;
  let unit = 0;
  while (amount >= 1024 && unit < units.length - 1) {
    amount /= 1024;
    unit += 1;
  }
  return `${amount >= 10 ? Math.round(amount) : amount.toFixed(1)} ${units[unit]}`;
}

export function formatDuration(ms) {
  const seconds = Math.floor(ms / 1000);
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ${seconds % 60}s`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

export function formatPlaybackTime(ms) {
  const total = Math.floor(ms / 1000);
  const two = (n) => String(n).padStart(2, "0");
  const hours = Math.floor(total / 3600);
  const rest = `${two(Math.floor((total % 3600) / 60))}:${two(total % 60)}`;
  return hours > 0 ? `${hours}:${rest}` : rest;
}

// What the panel shows for a decoded status and an optional message.
export function fileModel(status, message = null) {
  const w = FILE_WORDS;
  const preparing = status.status === "preparing";
  const ready = status.status === "ready";
  const model = {
    preparing,
    readyShown: ready,
    barShown: preparing,
    barMax: null,
    barValue: null,
    prepareDisabled: preparing,
    cancelEnabled: preparing || ready,
    cancelLabel: ready ? w.clear : w.cancel,
    statusLine: preparing ? w.statusPreparing : w.statusIdle,
    progressText: w.notStarted,
    outcome: message ?? w.idleOutcome,
    details: null,
  };
  if (preparing) {
    const total = status.totalBytes === null ? "total not reported" : formatSize(status.totalBytes);
    model.progressText = `Processed ${formatSize(status.processedBytes)} of ${total}`;
    if (status.totalBytes !== null) {
      model.barMax = status.totalBytes;
      model.barValue = status.processedBytes;
    }
    model.outcome = message ?? w.preparingOutcome;
  } else if (ready) {
    const p = status.playback;
    model.progressText = w.complete;
    model.outcome = message ?? w.readyOutcome;
    model.details = {
      size: formatSize(status.sizeBytes),
      digest: status.sha256,
      mime: status.mime === "" ? w.noMime : status.mime,
      playback: `Captured playback: ${p.state} · local file · ${p.width} × ${p.height}`,
      captured: `${formatDuration(status.capturedAgeMs)} ago · captured clock (not live) · playback at ${formatPlaybackTime(p.timeMs)}`,
    };
  } else if (status.status === "cancelled") {
    model.progressText = w.cancelled;
    model.outcome = message ?? w.cancelledOutcome;
  } else if (status.status === "failed") {
    model.progressText = w.unavailable;
    model.outcome = message ?? failureText(status.code);
  }
  return model;
}

// The panel's commands and state without a document: `render(model)` is told every change.
export function createFileController({ invoke, render }) {
  const s = { status: { status: "idle" }, preparing: false, cancelPending: false, epoch: 0, inFlight: false, waiters: [], disposed: false };

  function show(status, message = null) {
    s.status = status;
    s.preparing = status.status === "preparing";
    if (!s.disposed) render(fileModel(status, message));
  }

  async function serial(command) {
    while (s.inFlight) await new Promise((resolve) => s.waiters.push(resolve));
    s.inFlight = true;
    try {
      return await invoke(command);
    } finally {
      s.inFlight = false;
      for (const wake of s.waiters.splice(0)) wake();
    }
  }

  return {
    get state() {
      return s;
    },
    start() {
      show({ status: "idle" });
    },
    // False when a command is in flight and the poll must come back later.
    async poll() {
      if (s.disposed) return true;
      if (s.inFlight) return false;
      const epoch = s.epoch;
      try {
        const reply = await serial("vistrel_file_status");
        if (epoch === s.epoch && !s.disposed) show(decodeFileStatus(reply));
      } catch (error) {
        if (epoch === s.epoch && !s.disposed) show({ status: "failed", code: fileErrorCode(error) }, FILE_WORDS.pollFailed);
      }
      return true;
    },
    async prepare() {
      if (s.preparing || s.disposed) return false;
      const epoch = ++s.epoch;
      show({ status: "preparing", processedBytes: 0, totalBytes: null }, FILE_WORDS.preparingOutcome);
      try {
        const reply = await serial("vistrel_file_prepare");
        if (epoch === s.epoch && !s.disposed) show(decodeFileStatus(reply));
      } catch (error) {
        if (epoch === s.epoch && !s.disposed) {
          const code = fileErrorCode(error);
          show({ status: "failed", code }, failureText(code));
        }
      }
      return true;
    },
    async cancel() {
      if (s.disposed || s.cancelPending || !(s.preparing || s.status.status === "ready")) return false;
      const epoch = ++s.epoch;
      const clearing = s.status.status === "ready";
      s.cancelPending = true;
      show({ status: "preparing", processedBytes: 0, totalBytes: null }, clearing ? FILE_WORDS.clearing : FILE_WORDS.cancelling);
      try {
        const reply = await serial("vistrel_file_cancel");
        if (epoch === s.epoch && !s.disposed) show(decodeFileStatus(reply));
      } catch (error) {
        if (epoch === s.epoch && !s.disposed) show({ status: "failed", code: fileErrorCode(error) }, FILE_WORDS.cancelFailed);
      }
      if (epoch === s.epoch) s.cancelPending = false;
      return true;
    },
    dispose() {
      s.disposed = true;
    },
  };
}

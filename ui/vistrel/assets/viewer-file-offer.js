// The viewer's half of the file transfer ("zelph.vistrel-file/1"): the local file it shows is
// offered, one generation at a time, and the host page asks for it (capture) or for its fresh
// playback reading (clock) by posting a request with a port of its own, on which the viewer
// answers once and closes. Only requests from the parent window, of exactly their keys, with
// exactly one port never seen before, are answered; anything else is ignored in silence.

const FILE_SCHEMA = "zelph.vistrel-file/1";
export const MAX_FILE_BYTES = 2 ** 40;
const ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
const PLAYING_STATES = new Set(["opened", "playing", "paused"]);
const WITHDRAWING_STATES = new Set(["idle", "failed"]);

function isPlainRecord(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  if (Object.getOwnPropertySymbols(value).length !== 0) return false;
  if (Object.getOwnPropertyNames(value).length !== keys.length) return false;
  return keys.every((key) => {
    const descriptor = Object.getOwnPropertyDescriptor(value, key);
    return descriptor !== undefined && "value" in descriptor && descriptor.enumerable;
  });
}

const inRange = (n, low, high) => Number.isSafeInteger(n) && n >= low && n <= high;

// The largest file offered: a positive safe integer, at most 2^40; anything else is 2^40.
export function fileLimit(maxFileBytes) {
  return Number.isSafeInteger(maxFileBytes) && maxFileBytes > 0
    ? Math.min(maxFileBytes, MAX_FILE_BYTES)
    : MAX_FILE_BYTES;
}

// A playback reading rebuilt as the host takes it (localFile true), or null when it is not a
// reading of an opened, playing or paused local file of a known size.
export function rebuiltReading(reading) {
  if (reading === null || typeof reading !== "object") return null;
  const rebuilt = {
    state: reading.state,
    localFile: true,
    width: reading.width,
    height: reading.height,
    timeMs: reading.timeMs,
  };
  const valid =
    PLAYING_STATES.has(rebuilt.state) &&
    inRange(rebuilt.width, 1, 16_384) &&
    inRange(rebuilt.height, 1, 16_384) &&
    inRange(rebuilt.timeMs, 0, 86_400_000);
  return valid ? rebuilt : null;
}

// Size and type read through the platform's own blob accessors, not through the object, and a
// slice tried: { size, type } or null.
function blobFacts(file, Blob) {
  try {
    const size = Object.getOwnPropertyDescriptor(Blob.prototype, "size").get.call(file);
    const type = Object.getOwnPropertyDescriptor(Blob.prototype, "type").get.call(file);
    Blob.prototype.slice.call(file, 0, 0);
    return { size, type };
  } catch {
    return null;
  }
}

// Whether a file's size and type may be offered under `limit`.
export function acceptableFacts(facts, limit) {
  return (
    facts !== null &&
    inRange(facts.size, 1, limit) &&
    typeof facts.type === "string" &&
    facts.type.length <= 128 &&
    [...facts.type].every((c) => c.charCodeAt(0) <= 127)
  );
}

function defaultRandom() {
  try {
    return Array.from(globalThis.crypto.getRandomValues(new Uint32Array(2)));
  } catch {
    return [0, 0];
  }
}

// The viewer's offer. `options`: target (the viewer's window), maxFileBytes, and for the tests
// random (two 32-bit numbers), Blob and File (the platform's own by default).
export function createViewerFileOffer(options = {}) {
  const target = options.target ?? globalThis.window;
  const limit = fileLimit(options.maxFileBytes);
  const random = options.random ?? defaultRandom;
  const Blob = options.Blob ?? globalThis.Blob;
  const File = options.File ?? globalThis.File;
  let embedded = false;
  try {
    embedded = Boolean(target?.parent) && target.parent !== target;
  } catch {
    embedded = false;
  }
  const seenPorts = new WeakSet();
  let offer = null;
  let counter = 0;
  let disposed = false;

  function newGenerationId() {
    counter += 1;
    let numbers = [0, 0];
    try {
      const drawn = random();
      if (Array.isArray(drawn) && drawn.length === 2 && drawn.every((n) => inRange(n, 0, 0xffffffff))) {
        numbers = drawn;
      }
    } catch {
      numbers = [0, 0];
    }
    return `g${counter.toString(36)}_${numbers[0].toString(36)}${numbers[1].toString(36)}`;
  }

  // The offer's reading now; a reading function that throws, or a reading that is idle or
  // failed, withdraws the offer (only when it is still the one asked).
  function readingOf(asked, withdrawOnEnd) {
    let reading;
    try {
      reading = asked.playback();
    } catch {
      if (withdrawOnEnd && offer === asked) offer = null;
      return null;
    }
    if (withdrawOnEnd && offer === asked && WITHDRAWING_STATES.has(reading?.state)) offer = null;
    return rebuiltReading(reading);
  }

  function answer(port, message) {
    try {
      port.postMessage(message);
    } finally {
      port.close();
    }
  }

  function onCapture(request, port) {
    const asked = offer;
    const reading = asked === null ? null : readingOf(asked, true);
    const refuse = () =>
      answer(port, { schemaVersion: FILE_SCHEMA, kind: "refused", requestId: request.requestId, code: "vistrel_file_unavailable" });
    if (asked === null || offer !== asked || reading === null) return refuse();
    answer(port, {
      schemaVersion: FILE_SCHEMA, kind: "file", requestId: request.requestId, file: asked.file,
      playback: reading, fileGenerationId: asked.fileGenerationId,
    });
  }

  function onClock(request, port) {
    const asked = offer;
    const same = asked !== null && asked.fileGenerationId === request.fileGenerationId;
    const reading = same ? readingOf(asked, false) : null;
    if (!same || offer !== asked || reading === null) {
      const code =
        offer !== null && offer.fileGenerationId === request.fileGenerationId
          ? "vistrel_file_unavailable"
          : "vistrel_file_replaced";
      answer(port, { schemaVersion: FILE_SCHEMA, kind: "refused", requestId: request.requestId, code });
      return;
    }
    answer(port, {
      schemaVersion: FILE_SCHEMA, kind: "clock", requestId: request.requestId,
      fileGenerationId: asked.fileGenerationId,
      clock: { ...reading, fileGenerationId: asked.fileGenerationId },
    });
  }

  // A request as the host sends it, else null: the schema, exactly its keys, the patterns.
  function requestOf(data) {
    const base = ["schemaVersion", "kind", "requestId"];
    const shaped =
      data?.kind === "capture"
        ? isPlainRecord(data, base)
        : data?.kind === "clock" &&
          isPlainRecord(data, [...base, "fileGenerationId"]) &&
          typeof data.fileGenerationId === "string" &&
          ID_PATTERN.test(data.fileGenerationId);
    if (!shaped || data.schemaVersion !== FILE_SCHEMA) return null;
    if (typeof data.requestId !== "string" || !ID_PATTERN.test(data.requestId)) return null;
    return data;
  }

  function portOf(event) {
    const ports = event.ports;
    if (!ports || ports.length !== 1) return null;
    const port = ports[0];
    if (port === null || typeof port !== "object") return null;
    if (typeof port.postMessage !== "function" || typeof port.close !== "function") return null;
    if (seenPorts.has(port)) return null;
    return port;
  }

  function onMessage(event) {
    if (disposed || !embedded || event.source !== target.parent) return;
    const request = requestOf(event.data);
    if (request === null) return;
    const port = portOf(event);
    if (port === null) return;
    seenPorts.add(port);
    if (request.kind === "capture") onCapture(request, port);
    else onClock(request, port);
  }

  function present(file, playback) {
    if (disposed || !embedded) return false;
    offer = null;
    if (typeof playback !== "function" || typeof Blob !== "function") return false;
    const facts = blobFacts(file, Blob);
    if (!acceptableFacts(facts, limit)) return false;
    let copy;
    try {
      copy = new File([file], "", { type: facts.type, lastModified: 0 });
    } catch {
      return false;
    }
    offer = { file: copy, playback, fileGenerationId: newGenerationId() };
    return true;
  }

  function clear() {
    offer = null;
  }

  function dispose() {
    if (disposed) return;
    disposed = true;
    offer = null;
    target?.removeEventListener?.("message", onMessage);
    target?.removeEventListener?.("pagehide", dispose);
  }

  if (embedded) {
    target.addEventListener("message", onMessage);
    target.addEventListener("pagehide", dispose);
  }

  return { present, clear, dispose, embedded: () => embedded, offered: () => offer !== null };
}

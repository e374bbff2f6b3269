// The file transfer between the Vistrel viewer and its host page: the local file the viewer
// shows is lent, one lease at a time, to the native side, which drives the lease by repeating
// commands (begin, poll until ready, read offsets in order, clock, release) through the host
// page's __zelphVistrelFileTransfer. Host and viewer speak "zelph.vistrel-file/1" over a fresh
// message port per request; the host answers the native side with "zelph.vistrel-file-host/1"
// records, the bytes as base64 text. No path, address, command, storage or network here.
//
// The clock, the timers and the message channels come in from the caller so that the page
// tests drive the time-outs on a clock of their own.

import { isPlainRecord } from "./vistrel-protocol.js";

export const VISTREL_FILE_SCHEMA = "zelph.vistrel-file/1";
export const VISTREL_FILE_HOST_SCHEMA = "zelph.vistrel-file-host/1";
export const VISTREL_FILE_CHUNK_BYTES = 65_536;
export const VISTREL_FILE_MAX_BYTES = 2 ** 40;
export const CAPTURE_WAIT_MS = 5_000;
export const FILE_LEASE_MS = 15 * 60 * 1_000;
export const REQUEST_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;
export const GENERATION_ID_PATTERN = /^[A-Za-z0-9_-]{1,64}$/;

const PLAYBACK_KEYS = ["state", "localFile", "width", "height", "timeMs"];
const inRange = (n, low, high) => Number.isSafeInteger(n) && n >= low && n <= high;

export function validPlayback(reading) {
  return (
    isPlainRecord(reading, PLAYBACK_KEYS) &&
    ["opened", "playing", "paused"].includes(reading.state) &&
    reading.localFile === true &&
    inRange(reading.width, 1, 16_384) &&
    inRange(reading.height, 1, 16_384) &&
    inRange(reading.timeMs, 0, 86_400_000)
  );
}

export function acceptableFile(file) {
  if (typeof Blob === "undefined" || !(file instanceof Blob)) return false;
  const type = file.type;
  return (
    inRange(file.size, 1, VISTREL_FILE_MAX_BYTES) &&
    typeof type === "string" &&
    type.length <= 128 &&
    [...type].every((c) => c.charCodeAt(0) <= 127)
  );
}

const COMMAND_SHAPES = Object.freeze({
  begin: ["action", "requestId"],
  poll: ["action", "requestId"],
  release: ["action", "requestId"],
  read: ["action", "requestId", "offset"],
  clock: ["action", "requestId", "fileGenerationId"],
});

// The value of an own data property, or undefined; an accessor is never run and an inherited
// property never read.
function ownData(value, key) {
  if (value === null || typeof value !== "object") return undefined;
  const descriptor = Object.getOwnPropertyDescriptor(value, key);
  return descriptor !== undefined && "value" in descriptor ? descriptor.value : undefined;
}

// A command from the native side, or null. The record is checked whole (a plain object whose
// own keys are exactly its action's, each a data property) before any of its values is read.
function decodeCommand(value) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return null;
  const action = ownData(value, "action");
  if (typeof action !== "string" || !Object.hasOwn(COMMAND_SHAPES, action)) return null;
  if (!isPlainRecord(value, COMMAND_SHAPES[action])) return null;
  const command = {};
  for (const key of COMMAND_SHAPES[action]) command[key] = ownData(value, key);
  if (typeof command.requestId !== "string" || !REQUEST_ID_PATTERN.test(command.requestId)) return null;
  if (action === "read" && !(Number.isSafeInteger(command.offset) && command.offset >= 0)) return null;
  if (
    action === "clock" &&
    !(typeof command.fileGenerationId === "string" && GENERATION_ID_PATTERN.test(command.fileGenerationId))
  ) {
    return null;
  }
  return command;
}

// Standard base64 with padding, built from 8,192-byte slices.
export function base64Of(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 8_192) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 8_192));
  }
  return btoa(binary);
}

function defaultEnv() {
  return {
    now: () => performance.now(),
    setTimeout: (callback, delay) => globalThis.setTimeout(callback, delay),
    clearTimeout: (handle) => globalThis.clearTimeout(handle),
    createChannel: () => new MessageChannel(),
  };
}

export class VistrelFileTransferHost {
  #env;
  constructor(env = {}) {
    this.#env = { ...defaultEnv(), ...env };
    this.generation = 0;
    this.current = null;
  }

  #answer(requestId, status, members = {}) {
    return { schemaVersion: VISTREL_FILE_HOST_SCHEMA, requestId, status, ...members };
  }

  #refused(requestId, code) {
    return this.#answer(requestId, "refused", { code });
  }

  #isCurrent(lease) {
    return this.current === lease && lease.generation === this.generation;
  }

  #clear(lease) {
    for (const port of [lease.capturePort, lease.clockPort]) {
      if (port) {
        port.onmessage = null;
        port.onmessageerror = null;
        port.close();
      }
    }
    for (const timer of [lease.captureTimer, lease.clockTimer, lease.leaseTimer]) {
      if (timer !== null && timer !== undefined) this.#env.clearTimeout(timer);
    }
    Object.assign(lease, {
      capturePort: null, clockPort: null, captureTimer: null, clockTimer: null, leaseTimer: null,
      file: null, playback: null, fileGenerationId: null, pendingOffset: null, chunk: null,
      freshClock: null,
    });
  }

  #fail(lease, code) {
    if (!this.#isCurrent(lease) || lease.failed) return;
    this.#clear(lease);
    this.current = { failed: true, generation: lease.generation, requestId: lease.requestId, code };
  }

  release() {
    this.generation += 1;
    const old = this.current;
    this.current = null;
    if (old && !old.failed) this.#clear(old);
  }

  command(value, currentTarget) {
    const command = decodeCommand(value);
    if (command === null) {
      const ownId = ownData(value, "requestId");
      const id = typeof ownId === "string" && REQUEST_ID_PATTERN.test(ownId) ? ownId : "";
      return this.#refused(id, "vistrel_file_invalid_command");
    }
    const { action, requestId } = command;
    if (action === "begin") return this.#begin(requestId, currentTarget);
    const lease = this.current;
    if (lease === null || lease.requestId !== requestId) {
      return this.#refused(requestId, "vistrel_file_request_mismatch");
    }
    if (action === "release") {
      this.release();
      return this.#answer(requestId, "released");
    }
    if (lease.failed) return this.#refused(requestId, lease.code);
    const fail = (code) => {
      this.#fail(lease, code);
      return this.#refused(requestId, code);
    };
    if (!currentTarget || currentTarget !== lease.target) return fail("vistrel_file_unavailable");
    const now = this.#env.now();
    if (lease.phase === "capturing" && now - lease.captureStart >= CAPTURE_WAIT_MS) {
      return fail("vistrel_file_unavailable");
    }
    if (lease.file && now - lease.captureTime >= FILE_LEASE_MS) return fail("vistrel_file_expired");
    if (action === "clock") {
      if (command.fileGenerationId !== lease.fileGenerationId) return fail("vistrel_file_replaced");
      return this.#clock(lease, fail);
    }
    if (action === "poll") {
      if (lease.phase !== "ready") return this.#answer(requestId, "waiting");
      return this.#answer(requestId, "ready", {
        size: lease.size,
        mime: lease.mime,
        playback: { ...lease.playback },
        ageMs: Math.max(0, Math.floor(now - lease.captureTime)),
        fileGenerationId: lease.fileGenerationId,
      });
    }
    return this.#read(lease, command.offset, fail);
  }

  #begin(requestId, target) {
    this.release();
    if (!target) {
      this.current = { failed: true, generation: this.generation, requestId, code: "vistrel_file_unavailable" };
      return this.#refused(requestId, "vistrel_file_unavailable");
    }
    const channel = this.#env.createChannel();
    const lease = {
      failed: false, generation: this.generation, requestId, target,
      captureStart: this.#env.now(), capturePort: channel.port1, captureTimer: null,
      leaseTimer: null, phase: "capturing", file: null, size: 0, mime: "", playback: null,
      fileGenerationId: null, captureTime: 0, pendingOffset: null, chunk: null,
      freshClock: null, clockPort: null, clockTimer: null,
    };
    this.current = lease;
    channel.port1.onmessage = (event) => this.#acceptCapture(lease, event.data);
    channel.port1.onmessageerror = () => this.#fail(lease, "vistrel_file_unavailable");
    channel.port1.start?.();
    lease.captureTimer = this.#env.setTimeout(() => this.#fail(lease, "vistrel_file_unavailable"), CAPTURE_WAIT_MS);
    try {
      target.postMessage({ schemaVersion: VISTREL_FILE_SCHEMA, kind: "capture", requestId }, "*", [channel.port2]);
    } catch {
      channel.port2.close();
      this.#fail(lease, "vistrel_file_unavailable");
      return this.#refused(requestId, "vistrel_file_unavailable");
    }
    return this.#answer(requestId, "waiting");
  }

  #acceptCapture(lease, data) {
    if (!this.#isCurrent(lease) || lease.phase !== "capturing" || lease.capturePort === null) return;
    this.#env.clearTimeout(lease.captureTimer);
    lease.captureTimer = null;
    lease.capturePort.onmessage = null;
    lease.capturePort.close();
    lease.capturePort = null;
    if (this.#env.now() - lease.captureStart >= CAPTURE_WAIT_MS) {
      this.#fail(lease, "vistrel_file_unavailable");
      return;
    }
    const base = ["schemaVersion", "kind", "requestId"];
    const ours = data?.schemaVersion === VISTREL_FILE_SCHEMA && data?.requestId === lease.requestId;
    if (ours && data.kind === "refused" && isPlainRecord(data, [...base, "code"])) {
      this.#fail(lease, data.code === "vistrel_file_replaced" ? "vistrel_file_replaced" : "vistrel_file_unavailable");
      return;
    }
    const withId = isPlainRecord(data, [...base, "file", "playback", "fileGenerationId"]);
    const legacy = isPlainRecord(data, [...base, "file", "playback"]);
    const valid =
      ours && data.kind === "file" && (withId || legacy) && acceptableFile(data.file) &&
      validPlayback(data.playback) &&
      (!withId || (typeof data.fileGenerationId === "string" && GENERATION_ID_PATTERN.test(data.fileGenerationId)));
    if (!valid) {
      this.#fail(lease, "vistrel_file_unavailable");
      return;
    }
    lease.file = data.file;
    lease.size = data.file.size;
    lease.mime = data.file.type;
    lease.playback = Object.freeze({ ...data.playback, localFile: true });
    lease.fileGenerationId = withId ? data.fileGenerationId : `legacy_${lease.generation}`;
    lease.captureTime = this.#env.now();
    lease.phase = "ready";
    lease.leaseTimer = this.#env.setTimeout(() => this.#fail(lease, "vistrel_file_expired"), FILE_LEASE_MS);
  }

  #clock(lease, fail) {
    const { requestId } = lease;
    if (lease.phase !== "ready") return this.#answer(requestId, "waiting");
    if (lease.freshClock !== null) {
      const clock = lease.freshClock;
      lease.freshClock = null;
      return this.#answer(requestId, "clock", { clock: { ...clock } });
    }
    if (lease.clockPort !== null) return this.#answer(requestId, "waiting");
    const channel = this.#env.createChannel();
    lease.clockPort = channel.port1;
    channel.port1.onmessage = (event) => this.#acceptClock(lease, event.data);
    channel.port1.onmessageerror = () => this.#fail(lease, "vistrel_file_unavailable");
    channel.port1.start?.();
    lease.clockTimer = this.#env.setTimeout(() => this.#fail(lease, "vistrel_file_unavailable"), CAPTURE_WAIT_MS);
    try {
      lease.target.postMessage(
        { schemaVersion: VISTREL_FILE_SCHEMA, kind: "clock", requestId, fileGenerationId: lease.fileGenerationId },
        "*",
        [channel.port2],
      );
    } catch {
      channel.port2.close();
      return fail("vistrel_file_unavailable");
    }
    return this.#answer(requestId, "waiting");
  }

  #acceptClock(lease, data) {
    if (!this.#isCurrent(lease) || lease.clockPort === null) return;
    this.#env.clearTimeout(lease.clockTimer);
    lease.clockTimer = null;
    lease.clockPort.onmessage = null;
    lease.clockPort.close();
    lease.clockPort = null;
    const base = ["schemaVersion", "kind", "requestId", "fileGenerationId"];
    const ourRequest = data?.schemaVersion === VISTREL_FILE_SCHEMA && data?.requestId === lease.requestId;
    const ours = ourRequest && data?.fileGenerationId === lease.fileGenerationId;
    if (ourRequest && data.kind === "refused" && isPlainRecord(data, ["schemaVersion", "kind", "requestId", "code"])) {
      this.#fail(lease, data.code === "vistrel_file_replaced" ? "vistrel_file_replaced" : "vistrel_file_unavailable");
      return;
    }
    const clockKeys = [...PLAYBACK_KEYS, "fileGenerationId"];
    const valid =
      ours && data.kind === "clock" && isPlainRecord(data, [...base, "clock"]) &&
      isPlainRecord(data.clock, clockKeys) && data.clock.fileGenerationId === lease.fileGenerationId &&
      validPlayback(Object.fromEntries(PLAYBACK_KEYS.map((k) => [k, data.clock[k]])));
    if (!valid) {
      this.#fail(lease, "vistrel_file_unavailable");
      return;
    }
    lease.freshClock = Object.freeze({ ...data.clock });
  }

  #read(lease, offset, fail) {
    const { requestId } = lease;
    if (lease.phase === "capturing") return this.#answer(requestId, "waiting");
    if (lease.phase === "reading") {
      return offset === lease.pendingOffset
        ? this.#answer(requestId, "waiting")
        : this.#refused(requestId, "vistrel_file_invalid_offset");
    }
    if (!lease.file) return fail("vistrel_file_read_failed");
    if (lease.chunk !== null && lease.chunk.offset === offset) {
      return this.#answer(requestId, "chunk", { offset, data: lease.chunk.data });
    }
    const next = lease.chunk === null ? 0 : lease.chunk.offset + lease.chunk.byteLength;
    if (offset !== next || offset >= lease.size) return this.#refused(requestId, "vistrel_file_invalid_offset");
    lease.chunk = null;
    lease.phase = "reading";
    lease.pendingOffset = offset;
    const length = Math.min(VISTREL_FILE_CHUNK_BYTES, lease.size - offset);
    const done = (bytes) => {
      if (!this.#isCurrent(lease) || lease.phase !== "reading" || lease.pendingOffset !== offset) return;
      if (bytes === null || bytes.length !== length) {
        this.#fail(lease, "vistrel_file_read_failed");
        return;
      }
      let data;
      try {
        data = base64Of(bytes);
      } catch {
        this.#fail(lease, "vistrel_file_read_failed");
        return;
      }
      lease.chunk = { offset, byteLength: length, data };
      lease.pendingOffset = null;
      lease.phase = "ready";
    };
    try {
      lease.file
        .slice(offset, offset + length)
        .arrayBuffer()
        .then((buffer) => done(new Uint8Array(buffer)), () => done(null));
    } catch {
      return fail("vistrel_file_read_failed");
    }
    return this.#answer(requestId, "waiting");
  }
}

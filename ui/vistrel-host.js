// The Vistrel window's host page: it binds each load of the sandboxed viewer frame to a fresh
// message channel, sends the all-off policy, answers every capability request with its
// refusal, keeps the viewer's latest playback reading, and defines the fixed page functions a
// native side would evaluate in this window. The page calls no native command (the command
// gate refuses every window but the main one), and in this build no window shows it.
//
// createVistrelHost takes its surroundings (`frame`, `now`, `createChannel`, `randomBytes`,
// `setStatus`, `setMicrophone`) so that the page tests drive it without a document.

import { VistrelCarriageHost } from "./vistrel-carriage.js";
import { VistrelFileTransferHost } from "./vistrel-file-transfer.js";
import { VistrelHostTransport, decodeVistrelPoolRows, isPlainRecord, isSafePositive } from "./vistrel-protocol.js";

export const RATE_PERIOD_MS = 1_000;
export const RATE_LIMIT = 32;
export const READING_MAX_AGE_MS = 2_500;

export const HOST_LINES = Object.freeze({
  idle: "Local viewing · microphone off.",
  waiting: "Local viewing · microphone off. Waiting for the viewer's status adapter.",
  postFailed: "Viewer status unavailable. Microphone off.",
  flooded: "Viewer status disconnected. Local viewing and the five off permissions are unchanged.",
  portError: "Viewer status disconnected. Microphone off.",
});

// The microphone line from the frame's allow text and whether a viewer is bound.
export function microphoneSentence(allow, bound) {
  if (typeof allow === "string" && allow.includes("microphone 'none'")) {
    return "Microphone off · this window cannot capture.";
  }
  return bound ? "Microphone in use." : "Microphone permitted by the window · not in use.";
}

export function createVistrelHost(env) {
  const carriage = new VistrelCarriageHost();
  const files = env.fileTransfer ?? new VistrelFileTransferHost();
  const state = { binding: null, frameToken: null, poolsEpoch: 0, poolsDelivery: 0, reading: null };

  function status(line) {
    env.setStatus(line);
    env.setMicrophone(microphoneSentence(env.frame.getAttribute?.("allow") ?? null, state.binding !== null));
  }

  function token() {
    const bytes = env.randomBytes(16);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function retire(line) {
    files.release();
    carriage.release();
    state.reading = null;
    state.frameToken = null;
    const binding = state.binding;
    state.binding = null;
    if (binding) {
      binding.transport.retire();
      binding.port.onmessage = null;
      binding.port.onmessageerror = null;
      binding.port.close();
    }
    if (line !== undefined) status(line);
  }

  function post(binding, envelope, transfer) {
    binding.window.postMessage(envelope, "*", transfer);
  }

  function onMessage(binding, event) {
    if (state.binding !== binding || env.frame.contentWindow !== binding.window) return;
    const now = env.now();
    if (now - binding.periodStart >= RATE_PERIOD_MS) {
      binding.periodStart = now;
      binding.count = 0;
    }
    binding.count += 1;
    if (binding.count > RATE_LIMIT) {
      retire(HOST_LINES.flooded);
      return;
    }
    const accepted = binding.transport.accept(event.data);
    if (!accepted.envelope) return;
    const envelope = accepted.envelope;
    if (envelope.kind === "request") {
      const refusal = binding.transport.refusal(envelope.requestId, envelope.capability);
      if (refusal === null) return;
      try {
        binding.port.postMessage(refusal);
      } catch {
        retire(HOST_LINES.portError);
        return;
      }
      status(`Unavailable: ${refusal.code}. Microphone off.`);
    } else if (envelope.kind === "decoded") {
      carriage.decoded(envelope.decodedSequence);
    } else {
      const playback = Object.freeze({ ...envelope.playback });
      state.reading = { binding, playback, at: now };
      const size = ` · ${playback.width} × ${playback.height}`;
      status(`Viewer reports ${playback.state}${playback.localFile ? " · local file" : ""}${size} · microphone off.`);
    }
  }

  function bind() {
    retire();
    const target = env.frame.contentWindow;
    if (!target) return;
    const channel = env.createChannel();
    const binding = {
      window: target,
      port: channel.port1,
      transport: new VistrelHostTransport(),
      periodStart: env.now(),
      count: 0,
    };
    state.binding = binding;
    state.frameToken = token();
    status(HOST_LINES.waiting);
    channel.port1.onmessage = (event) => onMessage(binding, event);
    channel.port1.onmessageerror = () => {
      if (state.binding === binding) retire(HOST_LINES.portError);
    };
    channel.port1.start?.();
    try {
      binding.window.postMessage(binding.transport.bootstrap(), "*", [channel.port2]);
    } catch {
      channel.port2.close();
      retire(HOST_LINES.postFailed);
    }
  }

  const POOLS_KEYS = ["sourceEpoch", "deliverySequence", "frameToken", "sampledWallMs", "sampledMonoEpochMs", "rows"];

  function deliverPools(input) {
    if (!isPlainRecord(input, POOLS_KEYS)) return;
    const binding = state.binding;
    if (
      !isSafePositive(input.sourceEpoch) || !isSafePositive(input.deliverySequence) ||
      typeof input.frameToken !== "string" || state.frameToken === null ||
      input.frameToken !== state.frameToken || !isSafePositive(input.sampledWallMs) ||
      !isSafePositive(input.sampledMonoEpochMs) || binding === null ||
      env.frame.contentWindow !== binding.window || input.sourceEpoch < state.poolsEpoch ||
      input.deliverySequence <= state.poolsDelivery
    ) {
      return;
    }
    const rows = decodeVistrelPoolRows(input.rows);
    if (rows === null) return;
    const envelope = binding.transport.pools(rows, input.sampledWallMs, input.sampledMonoEpochMs);
    if (envelope === null) return;
    state.poolsEpoch = input.sourceEpoch;
    state.poolsDelivery = input.deliverySequence;
    try {
      binding.port.postMessage(envelope);
    } catch {
      retire(HOST_LINES.portError);
    }
  }

  function playback() {
    const reading = state.reading;
    const binding = state.binding;
    if (!reading || !binding || reading.binding !== binding || env.frame.contentWindow !== binding.window) {
      return null;
    }
    const ageMs = Math.floor(env.now() - reading.at);
    if (ageMs < 0 || ageMs > READING_MAX_AGE_MS) return null;
    return { schemaVersion: "zelph.vistrel-reading/1", ageMs, playback: { ...reading.playback } };
  }

  function deliverCarriage(input) {
    if (state.binding === null || input === null || typeof input !== "object") return null;
    return carriage.deliver(input.sequence, input.record);
  }

  // The fixed functions a native side would evaluate in this window.
  function definePageFunctions(target) {
    const fixed = (name, value) =>
      Object.defineProperty(target, name, { value, writable: false, enumerable: false, configurable: false });
    fixed("__zelphVistrelPools", (input) => {
      deliverPools(input);
    });
    fixed("__zelphVistrelPoolsFrame", () => state.frameToken);
    fixed("__zelphVistrelPlayback", () => playback());
    fixed("__zelphVistrelCarriageDeliver", (input) => deliverCarriage(input));
    fixed("__zelphVistrelCarriage", () => carriage.read());
    fixed("__zelphVistrelFileTransfer", (command) =>
      files.command(command, state.binding?.window ?? null));
  }

  status(HOST_LINES.idle);
  return {
    bind,
    retire,
    definePageFunctions,
    deliverPools,
    playback,
    deliverCarriage,
    carriage,
    files,
    state,
    bound: () => state.binding !== null,
  };
}

function start(doc) {
  const frame = doc.getElementById("vistrel-frame");
  const host = createVistrelHost({
    frame,
    now: () => performance.now(),
    createChannel: () => new MessageChannel(),
    randomBytes: (n) => crypto.getRandomValues(new Uint8Array(n)),
    setStatus: (line) => {
      doc.getElementById("vistrel-status").textContent = line;
    },
    setMicrophone: (line) => {
      doc.getElementById("vistrel-microphone").textContent = line;
    },
  });
  host.definePageFunctions(globalThis);
  frame.addEventListener("load", () => host.bind());
  if (doc.readyState === "complete") host.bind();
  globalThis.addEventListener("load", () => {
    if (!host.bound()) host.bind();
  });
  globalThis.addEventListener("pagehide", () => host.retire());
}

if (typeof document !== "undefined") start(document);

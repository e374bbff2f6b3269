// The viewer's end of its host channel ("zelph.vistrel-host/1"): the one port the host's
// bootstrap carries, every envelope in turn, stopped for good on any breach. It also makes the
// viewer's playback readings, always within the envelope's bounds, and sends at most one every
// 500 ms once the port is bound. No document here: the viewer's page gives it its clocks and
// what to do with the pool rows.

import { ageRows, decodePoolsEnvelope, extraAge } from "./viewer-pools.js";

export const HOST_SCHEMA = "zelph.vistrel-host/1";
export const REFUSALS = Object.freeze({
  media: "vistrel_media_disabled",
  microphone: "vistrel_microphone_disabled",
  rooms: "vistrel_rooms_disabled",
  budget: "vistrel_budget_disabled",
  generators: "vistrel_generators_disabled",
  live: "vistrel_live_disabled",
});
export const READING_GAP_MS = 500;
export const MAX_OUTSTANDING = 32;
// A reading's bounds: a picture's sides and a position in the media.
export const MAX_SIDE = 16_384;
export const MAX_TIME_MS = 86_400_000;

// A whole number within 0..most: larger values read as `most`, fractions are cut, and
// anything negative or not a finite number reads as 0.
function bounded(value, most) {
  const number = Number(value);
  if (!Number.isFinite(number) || number <= 0) return 0;
  return Math.min(most, Math.floor(number));
}

// The playback reading of a shown file: its state, its decoded size and its position, each
// kept within the envelope's bounds (a picture wider or taller than 16,384 pixels reports
// 16,384 on that side).
export function playbackReading(state, { width, height, seconds = 0 }) {
  return {
    state,
    localFile: true,
    width: bounded(width, MAX_SIDE),
    height: bounded(height, MAX_SIDE),
    timeMs: bounded(Number(seconds) * 1000, MAX_TIME_MS),
  };
}

function plain(value, keys) {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  if (Object.getPrototypeOf(value) !== Object.prototype) return false;
  const own = Object.getOwnPropertyNames(value);
  return own.length === keys.length && keys.every((k) => Object.getOwnPropertyDescriptor(value, k)?.enumerable);
}

function offPolicy(policy) {
  if (!plain(policy, ["schemaVersion", "revision", "decisions"])) return false;
  if (policy.schemaVersion !== "zelph.vistrel-host-policy/1" || policy.revision !== 3) return false;
  if (!plain(policy.decisions, Object.keys(REFUSALS))) return false;
  return Object.entries(REFUSALS).every(
    ([name, code]) =>
      plain(policy.decisions[name], ["enabled", "refusal"]) &&
      policy.decisions[name].enabled === false &&
      policy.decisions[name].refusal === code,
  );
}

// clock: { mono() (ms, monotonic), wall() (ms since the epoch), monoEpoch() (the page's time
// origin plus mono) }; onPools(rows) takes the checked and aged rows of each "pools".
export function createViewerChannel({ clock, onPools }) {
  const channel = {
    port: null,
    stopped: false,
    nextIn: 2,
    nextOut: 1,
    outstanding: new Map(),
    lastReading: -Infinity,
    reading: null,
    stop() {
      this.stopped = true;
      this.port?.close();
      this.port = null;
    },
    send(kind, members) {
      if (this.port === null || this.stopped) return null;
      const sequence = this.nextOut;
      this.nextOut += 1;
      this.port.postMessage({ schemaVersion: HOST_SCHEMA, kind, sequence, ...members });
      return sequence;
    },
    request(capability) {
      if (this.port === null) return REFUSALS[capability];
      if (this.outstanding.size >= MAX_OUTSTANDING) {
        this.stop();
        return REFUSALS[capability];
      }
      const requestId = `viewer_${this.nextOut}`;
      this.outstanding.set(requestId, capability);
      this.send("request", { requestId, capability });
      return REFUSALS[capability];
    },
    // Keeps the reading; sends it unless the last one went out under 500 ms ago. Only a
    // reading that went out starts the 500 ms, so the first one after binding is sent.
    report(playback) {
      this.reading = playback;
      if (this.port === null || this.stopped) return;
      const now = clock.mono();
      if (now - this.lastReading < READING_GAP_MS) return;
      if (this.send("reading", { playback }) !== null) this.lastReading = now;
    },
    onPortMessage(data) {
      if (this.stopped) return;
      if (data === null || typeof data !== "object" || data.schemaVersion !== HOST_SCHEMA) return this.stop();
      if (data.kind === "access-unit") return this.stop();
      if (data.sequence !== this.nextIn) return this.stop();
      if (data.kind === "refusal") {
        const ok = plain(data, ["schemaVersion", "kind", "sequence", "requestId", "capability", "code"]) &&
          this.outstanding.get(data.requestId) === data.capability && data.code === REFUSALS[data.capability];
        if (!ok) return this.stop();
        this.outstanding.delete(data.requestId);
      } else if (data.kind === "pools") {
        const pools = decodePoolsEnvelope(data);
        if (pools === null) return this.stop();
        const extra = extraAge(pools.sampledWallMs, pools.sampledMonoEpochMs, clock.wall(), clock.monoEpoch());
        onPools(ageRows(pools.rows, extra));
      } else {
        return this.stop();
      }
      this.nextIn += 1;
    },
    // One bootstrap from the parent window: the first valid one binds its one port and sends
    // the reading held, if any; one that fails closes the ports it carried and stops for good.
    bootstrap(data, ports) {
      if (data?.kind !== "bootstrap" || this.stopped || this.port !== null) return;
      const valid = plain(data, ["schemaVersion", "kind", "sequence", "policy"]) && data.schemaVersion === HOST_SCHEMA &&
        data.sequence === 1 && offPolicy(data.policy) && ports.length === 1;
      if (!valid) {
        for (const port of ports) port.close();
        this.stopped = true;
        return;
      }
      this.port = ports[0];
      this.port.onmessage = (message) => this.onPortMessage(message.data);
      this.port.start?.();
      if (this.reading) this.report(this.reading);
    },
  };
  return channel;
}

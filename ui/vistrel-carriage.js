// The carriage fence of the Vistrel window: one media record ("zelph.vistrel-access-unit/1",
// handed in as base64) may be held for the viewer, never queued. Live pictures are off in the
// only policy the host knows, so nothing is ever sent and every "decoded" claim of the viewer
// is refused. Pure logic, importable in Node.

import { OFF_POLICY_SNAPSHOT, HOST_SCHEMA, isSafePositive } from "./vistrel-protocol.js";

export const MAX_RECORD_BYTES = 4 * 1024 * 1024;
const BASE64_BODY = /^[A-Za-z0-9+/]*={0,2}$/;

// Standard base64 with padding; checked without a backtracking pattern over the whole text.
function base64Shaped(text) {
  return text.length % 4 === 0 && BASE64_BODY.test(text) && !/=[^=]/.test(text);
}

function decodeBase64(text) {
  if (typeof text !== "string" || text.length === 0 || !base64Shaped(text)) return null;
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

export class VistrelCarriageHost {
  constructor(policy = OFF_POLICY_SNAPSHOT) {
    this.live = policy.decisions.live;
    this.held = null;
    this.delivered = 0;
    this.replaced = 0;
    this.refusedDeliveries = 0;
    this.sentSequence = 0;
    this.acknowledgedSequence = 0;
    this.refusedAcknowledgements = 0;
  }

  #refuse(code) {
    this.refusedDeliveries += 1;
    return { accepted: false, refusal: code };
  }

  deliver(sequence, record) {
    if (this.live.enabled) return this.#refuse("vistrel_carriage_grant_unimplemented");
    if (!isSafePositive(sequence) || sequence <= (this.held?.sequence ?? 0)) {
      return this.#refuse("vistrel_carriage_sequence_invalid");
    }
    const bytes = decodeBase64(record);
    if (bytes === null || bytes.length < 4 || String.fromCharCode(...bytes.subarray(0, 4)) !== "ZLAU") {
      return this.#refuse("vistrel_carriage_record_invalid");
    }
    if (bytes.length > MAX_RECORD_BYTES) return this.#refuse("vistrel_carriage_record_too_large");
    if (this.held !== null) this.replaced += 1;
    this.held = { sequence, bytes };
    this.delivered += 1;
    return { accepted: true, state: "held", refusal: "vistrel_live_disabled" };
  }

  decoded(claim) {
    const backed =
      Number.isSafeInteger(claim) && claim > this.acknowledgedSequence && claim <= this.sentSequence;
    if (!backed) {
      this.refusedAcknowledgements += 1;
      return { accepted: false, refusal: "vistrel_carriage_acknowledgement_unbacked" };
    }
    this.acknowledgedSequence = claim;
    return { accepted: true };
  }

  pendingRecord() {
    return this.held === null ? null : { sequence: this.held.sequence, bytes: this.held.bytes.length };
  }

  read() {
    return {
      schemaVersion: "zelph.vistrel-carriage/1",
      granted: false,
      refusal: "vistrel_live_disabled",
      held: this.pendingRecord(),
      delivered: this.delivered,
      replaced: this.replaced,
      refusedDeliveries: this.refusedDeliveries,
      sentSequence: this.sentSequence,
      acknowledgedSequence: this.acknowledgedSequence,
      refusedAcknowledgements: this.refusedAcknowledgements,
    };
  }

  release() {
    this.held = null;
  }
}

// The "access-unit" envelope around a copy of a record (nothing in the page sends one).
export function accessUnitEnvelope(sequence, record) {
  const copy = record instanceof Uint8Array ? record.slice() : new Uint8Array(record);
  return { schemaVersion: HOST_SCHEMA, kind: "access-unit", sequence, record: copy.buffer };
}

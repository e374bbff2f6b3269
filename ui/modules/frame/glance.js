// The At a glance tiles of the Surface drawn from the pool's readings: "Machines swimming"
// from the roster, "Sealed" from the daemon's status and the pool's sealed files, and the note
// a joined device shows. Pure: each function takes readings and gives text and plain data.

import { gigabytes } from "../common/wording.js";
import { isObject, isText } from "../common/values.js";

export const DAEMON_NOT_ANSWERED = "the daemon has not answered yet";

// "{live} of {n}" over the listed nodes with one dot per node, or "—" and no dots unless the
// last roster answer has status 200.
export function machinesTile(lastRoster, listed) {
  if (lastRoster?.httpStatus !== 200) return { value: "—", dots: [] };
  const live = listed.filter((node) => node.live === true).length;
  return {
    value: `${live} of ${listed.length}`,
    dots: listed.map((node) => (node.working === true ? "working" : node.live === true ? "live" : "idle")),
  };
}

// The Sealed tile: its words and its tooltip.
export function sealedTile(status, files, filesNote) {
  if (!isObject(status)) return { value: "—", title: DAEMON_NOT_ANSWERED };
  const count = files.length;
  const noun = filesNote !== null && filesNote !== undefined ? "this device" : `${count} file${count === 1 ? "" : "s"}`;
  const seal = isObject(status.seal) ? status.seal : {};
  const failure = isObject(seal.lastTransferFailure) ? seal.lastTransferFailure : null;
  if (seal.keyring?.present !== true) {
    return { value: `${noun} · no keyring`, title: "this device holds no keyring, so it cannot read or seal" };
  }
  if (failure !== null) {
    const at = isText(failure.at) ? failure.at : "?";
    return {
      value: `${noun} · failed transfer`,
      title: `the last sealed transfer did not complete: ${failure.error ?? "?"} (${at})`,
    };
  }
  if (files.some((file) => file?.state === "degraded")) {
    return { value: `${noun} · healing`, title: "a sealed file is below its replica target and healing" };
  }
  const phase = isText(seal.phase) ? seal.phase : "idle";
  return {
    value: `${noun} · healthy`,
    title:
      `keyring on this device · ${gigabytes(seal.sealedBytes)} GB in ${seal.sealedChunks ?? "?"} ` +
      `chunks · last ${phase}`,
  };
}

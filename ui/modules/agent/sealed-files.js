// What the panel "Sealed files and keyring" shows, without a document: the pool's sealed-file
// list and the devices asking for the keyring as the hub gives them, this device's keyring
// from the daemon's status, and the words of each act (seal, read back, create, recover,
// request, approve). The panel (sealed-files-view.js) only draws these.
//
// Recovery codes pass through here only as the list the panel shows once; nothing in this
// module keeps them.

import { custodyWords } from "../common/strings.js";
import { ago, describeError, gigabytes, plural, until } from "../common/wording.js";
import { isObject } from "../common/values.js";
import { viewElsewhere, viewsElsewhere } from "../hub/operator-views.js";

// The largest file the app hands to the daemon to seal (64 MiB); the native side refuses
// anything longer, so the page does not read a larger file into memory at all.
export const SEAL_BYTES_LIMIT = 67_108_864;

// Bytes per base64 chunk: a multiple of three, so the chunks' texts join into one base64 text.
export const BASE64_CHUNK_BYTES = 3 * 8192;

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function textOr(value, otherwise) {
  return isNonEmptyText(value) ? value : otherwise;
}

function shortId(id) {
  return id.slice(0, 8);
}

// A failure after its panel's prefix.
export function failureWords(prefix, error) {
  return `${prefix}: ${describeError(error)}`;
}

// Base64 of a byte array, encoded in chunks so no call is handed millions of arguments.
export function base64OfBytes(bytes, encode = globalThis.btoa) {
  const parts = [];
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK_BYTES) {
    const chunk = bytes.subarray(start, start + BASE64_CHUNK_BYTES);
    parts.push(encode(String.fromCharCode.apply(null, chunk)));
  }
  return parts.join("");
}

// The codes typed into the recovery field: one per line, trimmed, empty lines dropped.
export function recoveryCodesFrom(text) {
  return String(text ?? "")
    .split(/\r\n|\n|\r/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The pool's sealed files from the hub_sealed_files answer: the body's `files` when the hub
// answered 200, else none. The table's empty row says why only on a joined device (see
// listNote); any other status leaves it at its own sentence.
export function sealedFilesFromAnswer(answer) {
  if (answer?.httpStatus !== 200) return { files: [], note: null };
  const files = Array.isArray(answer.body?.files) ? answer.body.files : [];
  return { files: files.filter((file) => isObject(file) && isNonEmptyText(file.fileId)), note: null };
}

// The sentence an empty table shows after a refused read: where the view lives for the
// operator-views refusal, else none.
export function listNote(error, hubName) {
  return viewsElsewhere(error) ? viewElsewhere(hubName) : null;
}

export const SEALED_FILE_COLUMNS = 6;
export const NO_SEALED_FILES =
  "nothing sealed into the pool yet — drop a file on the front screen to seal one";

const countOr = (value, otherwise) => (typeof value === "number" && Number.isFinite(value) ? value : otherwise);

// Where a file's pieces are held: by machines when the hub verified their identity, else by
// storage nodes with machine safety unverified; then any repair under way.
export function placementWords(file) {
  const safety = isObject(file.safety) ? file.safety : {};
  let words;
  if (safety.machineIdentityVerified === true) {
    const losses = countOr(safety.survivesMachineLosses, 0);
    words =
      `held on ${plural(countOr(safety.heldOnMachines, 0), "machine")} · ` +
      `survives losing ${plural(losses, "machine")}`;
  } else {
    const nodes = countOr(safety.heldOnStorageNodes, countOr(file.distinctHoldersMin, 0));
    words = `held on ${plural(nodes, "storage node")} · machine safety unverified`;
  }
  if (isNonEmptyText(safety.repairState) && safety.repairState !== "none") {
    words += ` · repair ${safety.repairState}`;
  }
  return words;
}

// The six cells of a sealed file's row: file, size, chunks, placement, state, sealed.
export function sealedFileCells(file, now) {
  return [
    shortId(file.fileId),
    `${gigabytes(file.sizeBytes)} GB`,
    String(countOr(file.chunkCount, "?")),
    placementWords(file),
    textOr(file.state, "?"),
    ago(file.createdAt, now),
  ];
}

// The words of a sealed file in one line (the teaching form lists files this way).
export function sealedFileRowWords(file, now) {
  const parts = [
    shortId(file.fileId),
    `${gigabytes(file.sizeBytes)} GB`,
    textOr(file.state, "?"),
  ];
  if (isNonEmptyText(file.createdAt)) parts.push(`sealed ${ago(file.createdAt, now)}`);
  return parts.join(" · ");
}

// The devices waiting for the keyring, from the hub_keyring_requests answer: the body's
// `requests` in the state "requested" when the hub answered 200, else none.
export function keyringRequestsFromAnswer(answer) {
  if (answer?.httpStatus !== 200) return { requests: [], note: null };
  const requests = Array.isArray(answer.body?.requests) ? answer.body.requests : [];
  return {
    requests: requests.filter(
      (request) => isObject(request) && request.state === "requested" && isNonEmptyText(request.requestId),
    ),
    note: null,
  };
}

export const KEYRING_REQUEST_COLUMNS = 5;

// The five cells of a request's row: request, device, fingerprint, state, expires.
export function keyringRequestCells(request, now) {
  return [
    shortId(request.requestId),
    isNonEmptyText(request.requesterNodeId) ? `${shortId(request.requesterNodeId)}…` : "?",
    textOr(request.fingerprint, "?"),
    textOr(request.state, "?"),
    until(request.expiresAt, now),
  ];
}

// This device's keyring, as the daemon's status says.
export function keyringLine(status) {
  const keyring = status?.seal?.keyring;
  if (keyring?.present === true) {
    return `This device holds the pool keyring (${custodyWords(keyring.custody)}): it can seal files and read them back.`;
  }
  if (keyring?.present === false) {
    return "This device holds no pool keyring, so it can neither seal files nor read them back. Create one with recovery codes, recover it from your codes, or request access from a device that holds it.";
  }
  return "Reading this device's keyring…";
}

// What an act says when the person has not given it what it needs; nothing is sent.
export const SEAL_PICK_FIRST = "seal: pick a file first";
export const READ_BACK_CHOOSE_FIRST = "read back: choose a sealed file in the list first";
export const RECOVER_TYPE_CODES = "keyring: type your recovery codes, one per line";
export const APPROVE_CHOOSE_FIRST = "keyring: choose a pending request in the list first";
export const APPROVE_TYPE_FINGERPRINT = "keyring: type the fingerprint shown on the requesting device";

export function sealTooLargeWords(fileName) {
  return `seal: ${fileName} is larger than the ${SEAL_BYTES_LIMIT} bytes the app seals on this path`;
}

// Seal this file: the answer of control_seal_put.
export function sealPutWords(answer, fileName) {
  const response = answer?.response;
  if (response?.queued === true) {
    const size = typeof answer.sizeBytes === "number" ? ` (${answer.sizeBytes} bytes)` : "";
    return `queued: ${fileName}${size} — the daemon seals it into your pool; it shows in the list below once it is sealed`;
  }
  return `the daemon refused: ${textOr(response?.code, "no code")} (a keyring on this device and sharing models and files with your other computers here are needed)`;
}

// Read back: the answer of control_seal_get, naming where the file is written.
export function sealGetWords(answer) {
  const response = answer?.response;
  if (isObject(response) && response.status !== undefined && response.status !== "ok") {
    return `read back: the daemon refused (${textOr(response.code, String(response.status))})`;
  }
  return `the daemon reads the file back into ${textOr(answer?.outPath, "?")}`;
}

// Create recovery codes: the receipt of seal_keyring_init. Gives the codes to show once and
// the words; a receipt without codes shows none.
export function keyringInitOutcome(receipt) {
  const codes = receipt?.recoveryCodes;
  if (!Array.isArray(codes) || codes.length === 0 || !codes.every((code) => typeof code === "string")) {
    return { codes: [], words: "keyring: the keyring ceremony gave no recovery codes" };
  }
  return {
    codes: [...codes],
    words: `keyring created (${custodyWords(receipt.custody)}) — the codes above are shown once`,
  };
}

// Recover: the receipt of seal_keyring_recover.
export function keyringRecoverWords(receipt) {
  if (receipt?.status === "ok") {
    return `keyring recovered onto this device (${custodyWords(receipt.custody)})`;
  }
  return `keyring: recovery refused (${textOr(receipt?.code, textOr(receipt?.status, "no status"))})`;
}

// Request access: the daemon's answer to control_seal_keyring_request.
export function keyringRequestWords(answer) {
  if (answer?.queued === true) {
    const fingerprint = isNonEmptyText(answer.fingerprint)
      ? `; the fingerprint to type there is ${answer.fingerprint}`
      : "";
    return `keyring access requested — approve it on a device that holds the keyring${fingerprint}`;
  }
  return `keyring: the daemon did not queue the request (${textOr(answer?.code, textOr(answer?.status, "no code"))})`;
}

// Approve: the daemon's answer to control_seal_keyring_approve.
export function keyringApproveWords(answer) {
  if (answer?.queued === true) {
    return "approval queued — the daemon hands that device the keyring";
  }
  return `keyring: the daemon did not queue the approval (${textOr(answer?.code, textOr(answer?.status, "no code"))})`;
}

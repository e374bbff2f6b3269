// Where a pool-wide view or act lives, in plain words, and the words of the join code panel.
// On a device that only joined a pool every operator view is refused by the native side with
// the operator-views code; the page then names the machine that started the pool instead of
// showing a failure. Pure: every function takes values and gives text; nothing here reads the
// page, the clock or the native side.

import { isText } from "../common/values.js";

// The code the native side puts first in every operator-view refusal on a device that holds no
// operator credential.
export const OPERATOR_VIEWS_ELSEWHERE = "operator_views_elsewhere";

// The text of a failed call: the error itself when it is a string, an error object's message,
// else nothing.
function failureText(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error !== null && typeof error === "object" && typeof error.message === "string") {
    return error.message;
  }
  return null;
}

// Whether a failed call is the operator-views refusal: its text starts with the code and a
// colon.
export function viewsElsewhere(error) {
  const text = failureText(error);
  return text !== null && text.startsWith(`${OPERATOR_VIEWS_ELSEWHERE}:`);
}

const IPV4 = /^\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}$/;
const HOST_NAME = /^[a-z0-9](?:[a-z0-9_.-]{0,251}[a-z0-9])?$/;

// The name of the machine that started the pool, from the hub address this device was given:
// a host name (without ".local"), never a loopback or numeric address; else null.
export function hubMachineName(hubUrl) {
  if (!isText(hubUrl) || hubUrl.length > 2048) return null;
  let url;
  try {
    url = new URL(hubUrl);
  } catch {
    return null;
  }
  if (url.protocol !== "https:" && url.protocol !== "http:") return null;
  const host = url.hostname.toLowerCase().replace(/\.$/, "");
  if (host === "" || host === "localhost" || host.startsWith("[") || IPV4.test(host)) return null;
  if (!HOST_NAME.test(host)) return null;
  const name = host.endsWith(".local") ? host.slice(0, -".local".length) : host;
  return name === "" ? null : name;
}

function place(hubName) {
  const where = "the machine that started your pool";
  return isText(hubName) ? `${hubName}, ${where}` : where;
}

export function viewElsewhere(hubName) {
  return `This view lives on ${place(hubName)}. Open Wendlefax there to see it.`;
}

export function actElsewhere(hubName) {
  return `This is done on ${place(hubName)}. Open Wendlefax there to do it.`;
}

export function glanceElsewhere(hubName) {
  return `The pool-wide numbers live on ${place(hubName)}; this device shows its own.`;
}

// A failed pool-wide read or act in words: where it lives for the operator-views refusal, else
// `otherwise`.
export function poolViewWords(error, otherwise, hubName) {
  return viewsElsewhere(error) ? viewElsewhere(hubName) : otherwise;
}

export function poolActWords(error, otherwise, hubName) {
  return viewsElsewhere(error) ? actElsewhere(hubName) : otherwise;
}

// The join code panel (Network › Add a device).
export const MINT_LIFETIME_SECONDS = 900;
export const ADD_DEVICE_LINE =
  "to add a device: on the machine that started your pool, mint a join code here — or show " +
  "six digits on its Add a device nearby card — then paste it on the device that joins; codes " +
  "live 15 minutes, single use, never into chat";
export const MINT_STANDING =
  "a join code is minted here, on the hub machine, and pasted on the device that joins — " +
  "single use, 15 minutes, never into chat or a log";
export const MINTING = "minting — one invitation on the hub, composed with the hub CA…";

// The words of a minted code; the code itself goes only into its text area.
export function mintedWords(answer) {
  const expiresAt = isText(answer?.expiresAt) ? answer.expiresAt : "?";
  return (
    `minted — single use, expires ${expiresAt}; paste it on the joining device's This device ` +
    "card. It is shown once and never logged."
  );
}

// The code of a mint answer, or empty.
export function mintedCode(answer) {
  return typeof answer?.joinCode === "string" ? answer.joinCode : "";
}

// The words of a refused mint: where minting is done on a joined device, else the refusal.
export function mintRefusedWords(error, hubName) {
  return poolActWords(error, failureText(error) ?? String(error), hubName);
}

export function copyWords(platformWord) {
  const shortcut = platformWord === "Mac" ? "⌘C" : "Ctrl+C";
  return `selected — copy with ${shortcut} and paste it on the joining device`;
}

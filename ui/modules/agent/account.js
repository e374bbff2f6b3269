// The words of the account pill and the account panel (Depth › This device): what the status
// and the account read say about this device's account, the link to the account page, and the
// recovery code shown once. Pure: the caller passes the answers and the clock.
//
// Two answers describe the account. The status answer carries `identity.account` with
// `linked` (boolean) and `displayName`. The answer of `control_account_status` is read
// defensively, because only its `status` and `code` are fixed: its state is taken from
// `linked`/`displayName`, or from a short `state` text, either at the top level or inside an
// `account` object. A recovery code is only ever passed through to the caller, never kept.

import { describeError, until } from "../common/wording.js";
import { isObject, isText } from "../common/values.js";

export const ACCOUNT_PILL_LOADING = "account: …";
export const ACCOUNT_PILL_LINKED = "account: linked";
export const ACCOUNT_PILL_NOT_LINKED = "account: not linked";
export const ACCOUNT_PILL_UNAVAILABLE = "account: unavailable";

// The longest daemon state word the pill repeats; anything longer stays in the panel.
export const PILL_STATE_CHARACTERS = 24;

export const RECOVERY_CODE_WORDS =
  "shown once — keep it with your other custody codes; it replaces the previous code from " +
  "this moment and exists only for membership recovery at zero live devices (with a fresh " +
  "passkey assertion). It is not a password.";

function textOr(value, otherwise) {
  return isText(value) ? value : otherwise;
}

// A refusal's words: its code, and its cause after a dash when there is one.
function refusalWords(answer) {
  const code = textOr(answer?.code, textOr(answer?.status, "no code given"));
  return isText(answer?.cause) ? `${code} — ${answer.cause}` : code;
}

function linkedWords(displayName) {
  const named = isText(displayName) ? ` named «${displayName}» (unverified)` : "";
  return `linked to an account${named}`;
}

const NOT_LINKED_WORDS =
  "not linked to an account — Link starts it with a passkey in your browser";

// What the status answer says about the account: { linked, displayName }, or null when it
// says nothing.
export function accountOfStatus(status) {
  const account = status?.identity?.account;
  if (!isObject(account)) return null;
  return { linked: account.linked === true, displayName: account.displayName ?? null };
}

// The pill and the panel's state line after a settled status read. Null parts leave what is
// shown as it is: a status that names no account does not overwrite an account read.
export function accountFromStatus(status, connected) {
  if (!connected) return { pill: ACCOUNT_PILL_UNAVAILABLE, state: null };
  const account = accountOfStatus(status);
  if (account === null) return { pill: null, state: null };
  return account.linked
    ? { pill: ACCOUNT_PILL_LINKED, state: linkedWords(account.displayName) }
    : { pill: ACCOUNT_PILL_NOT_LINKED, state: NOT_LINKED_WORDS };
}

// The pill and the state line from the answer of `control_account_status`.
export function accountStatusWords(answer) {
  // "refused" and "error" are the daemon's two refusals; any other status that is not "ok"
  // is taken as a refusal too, so a failure never reads as an account state.
  if (answer?.status !== "ok") {
    const kind = answer?.status === "error" ? "error" : "refused";
    return {
      pill: ACCOUNT_PILL_UNAVAILABLE,
      state: `account read ${kind} (${refusalWords(answer)})`,
    };
  }
  const account = isObject(answer.account) ? answer.account : answer;
  if (typeof account.linked === "boolean") {
    return account.linked
      ? { pill: ACCOUNT_PILL_LINKED, state: linkedWords(account.displayName) }
      : { pill: ACCOUNT_PILL_NOT_LINKED, state: NOT_LINKED_WORDS };
  }
  if (isText(account.state)) {
    const short = account.state.length <= PILL_STATE_CHARACTERS;
    return {
      pill: short ? `account: ${account.state}` : null,
      state: `account state: ${account.state}`,
    };
  }
  return { pill: null, state: "the daemon answered without an account state" };
}

// The state line and the pill when the account read failed.
export function accountReadFailure(error) {
  return { pill: ACCOUNT_PILL_UNAVAILABLE, state: `account: ${describeError(error)}` };
}

// When the account link expires, for the two link sentences.
export function linkExpiryWords(expiresAt, now = Date.now()) {
  const words = until(expiresAt, now);
  if (words === "expired") return "now — it has already expired";
  if (words === "unknown") return "at a time the daemon did not give";
  return words;
}

// What Link shows from the answer of `control_account_link_code`: the sentence, and the
// account page's address to show as text (null when there is none).
export function linkWords(answer, now = Date.now()) {
  if (answer?.status !== "ok") {
    return { pageUrl: null, words: `link refused: ${refusalWords(answer)}` };
  }
  if (!isText(answer.pageUrl)) {
    return { pageUrl: null, words: "link refused: the daemon gave no account page" };
  }
  const when = linkExpiryWords(answer.expiresAt, now);
  const words =
    answer.opened === true
      ? "your browser opened the account page — finish there with a passkey; the link " +
        `expires ${when}. If nothing opened, copy the link below.`
      : "your browser did not open — open this link in it yourself " +
        `(expires ${when}): the page creates a passkey and names you over this device`;
  return { pageUrl: answer.pageUrl, words };
}

export function linkFailure(error) {
  return `link refused: ${describeError(error)}`;
}

// What Recovery code shows: the code with its words, or the refusal.
export function recoveryWords(answer) {
  if (answer?.status !== "ok") {
    return { code: null, words: `recovery code refused: ${refusalWords(answer)}` };
  }
  if (!isText(answer.recoveryCode)) {
    return { code: null, words: "recovery code refused: the daemon gave no code" };
  }
  return { code: answer.recoveryCode, words: RECOVERY_CODE_WORDS };
}

export function recoveryFailure(error) {
  return `recovery code refused: ${describeError(error)}`;
}

// What the copy button says.
export function copyWords(settlement) {
  return settlement.status === "fulfilled"
    ? "copied"
    : `could not copy: ${describeError(settlement.reason)}`;
}

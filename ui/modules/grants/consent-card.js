// What the tool and site-key cards share: the digest of the card text as the page shows it,
// the words of a daemon answer that is not "ok", and a card answer's acceptance. No DOM here.

// The SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
export async function sha256Hex(text, subtle = globalThis.crypto?.subtle) {
  if (!subtle) throw new Error("this page cannot compute a digest");
  const bytes = new TextEncoder().encode(text);
  const digest = new Uint8Array(await subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The daemon's words for an answer that is not "ok": its cause, else its code, else "refused".
export function answerWords(answer) {
  if (answer && typeof answer === "object") {
    if (typeof answer.cause === "string" && answer.cause) return answer.cause;
    if (typeof answer.code === "string" && answer.code) return answer.code;
  }
  return "refused";
}

export function isOk(answer) {
  return Boolean(answer && typeof answer === "object" && answer.status === "ok");
}

// A card answer counts with status "ok", a card text and its digest.
export function cardOf(answer) {
  if (!isOk(answer) || typeof answer.card !== "string" || typeof answer.cardSha256 !== "string") {
    return null;
  }
  return { text: answer.card, sha256: answer.cardSha256 };
}

// The words of a rejected call: its error text as it came.
export function errorWords(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return String(error);
}

export const CARD_CHANGED = "the card shown is not the card the daemon rendered; read it again";

// Allow under a card: digest the text as shown, compare it with the card's digest, record the
// consent, and only when that succeeded send the request the consent covers. Gives
// { words, answer? }: the outcome line's words, and the request's answer when one was sent.
// `record` and `send` are the two calls; a rejection of either ends the road with its words.
export async function allowUnderCard({ shownText, expectedSha256, record, send, digest = sha256Hex }) {
  let shown;
  try {
    shown = await digest(shownText);
  } catch {
    return { words: CARD_CHANGED, changed: true };
  }
  if (shown !== expectedSha256) return { words: CARD_CHANGED, changed: true };
  try {
    await record();
  } catch (error) {
    return { words: errorWords(error), recorded: false };
  }
  try {
    const answer = await send();
    return { words: null, answer, recorded: true };
  } catch (error) {
    return { words: errorWords(error), recorded: true };
  }
}

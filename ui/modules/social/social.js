// Words shared by the social panels (messages, bots, the bridge, teaching): a daemon refusal
// in the page's words, and plural counts. Pure: no document, no calls.

// A refusal's words: its cause, else its code, else the fallback.
export function refusalWords(answer, fallback = "refused") {
  if (answer && typeof answer === "object") {
    if (typeof answer.cause === "string" && answer.cause !== "") return answer.cause;
    if (typeof answer.code === "string" && answer.code !== "") return answer.code;
  }
  return fallback;
}

// A rejected call's words: an error object's message, anything else as text.
export function errorWords(error) {
  return error instanceof Error ? error.message : String(error);
}

// "<n> <one>" or "<n> <many>".
export function counted(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

export function isOk(answer) {
  return Boolean(answer) && typeof answer === "object" && answer.status === "ok";
}

// A version 4 uuid from 16 random bytes.
export function uuidFromBytes(bytes) {
  const b = Array.from(bytes.slice(0, 16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = b.map((x) => x.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

// Number, time and failure wording shared by every panel of the page.
//
// Every function here is pure: it reads no element, and it reads the clock only when the
// caller leaves the `now` argument out. Units are decimal unless a name says otherwise.
// Values that come from the native side are only ever turned into text here; nothing in this
// module builds markup.

const GIGA = 1_000_000_000;
const MEGA = 1_000_000;
const MEBI = 1_048_576;
const MICRO_PER_CREDIT = 1_000_000;

// The longest part of a write's answer that an outcome line repeats.
export const OUTCOME_CHARACTERS = 400;

// What an outcome line says when a write succeeded and answered no value.
export const SAVED_TO_YOUR_POLICY = "saved to your policy";

function isFiniteNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// Rounds to a whole number as Math.round does (halves upwards) and folds -0 into 0, so that
// no "-0" ever reaches the user.
function roundWhole(value) {
  const rounded = Math.round(value);
  return rounded === 0 ? 0 : rounded;
}

function isEmpty(value) {
  return value === null || value === undefined || value === "";
}

// Milliseconds of an ISO 8601 instant, or NaN when it does not parse.
function instantMillis(iso) {
  return typeof iso === "string" ? Date.parse(iso) : Number.NaN;
}

// A count and its word, the word singular for exactly one: "1 storage node", "3 storage nodes".
export function plural(n, one, many = `${one}s`) {
  return `${n} ${n === 1 ? one : many}`;
}

// A byte count in gigabytes, without its unit: callers write " GB" after it. The number of
// decimals is chosen from the unrounded value, so 99,999,999,999 bytes reads "100.0".
export function gigabytes(bytes) {
  if (!isFiniteNumber(bytes)) return "?";
  const value = bytes / GIGA;
  const magnitude = Math.abs(value);
  const decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
  return value.toFixed(decimals);
}

// A transfer rate: gigabytes per second from 1000 MB/s up, else whole megabytes per second.
export function rate(bytesPerSecond) {
  if (!isFiniteNumber(bytesPerSecond)) return "?";
  const megabytesPerSecond = bytesPerSecond / MEGA;
  if (megabytesPerSecond >= 1000) return `${(megabytesPerSecond / 1000).toFixed(2)} GB/s`;
  return `${megabytesPerSecond.toFixed(0)} MB/s`;
}

export function megabytes(bytes) {
  if (!isFiniteNumber(bytes)) return "? MB";
  return `${(bytes / MEGA).toFixed(1)} MB`;
}

// Model sizes are shown in whole megabytes; a size the hub did not report reads "? MB".
export function modelMegabytes(bytes) {
  if (!isFiniteNumber(bytes)) return "? MB";
  return `${roundWhole(bytes / MEGA)} MB`;
}

// Binary megabytes; a missing count is shown as 0.
export function mebibytes(bytes) {
  const count = isFiniteNumber(bytes) ? bytes : 0;
  return `${roundWhole(count / MEBI)} MiB`;
}

// How long ago a past instant was. An instant in the future reads "0s ago"; there is no day
// unit, so a week-old stamp reads in hours. A stamp that does not parse reads "unknown".
export function ago(iso, now = Date.now()) {
  if (isEmpty(iso)) return "never";
  const at = instantMillis(iso);
  if (Number.isNaN(at)) return "unknown";
  const seconds = Math.max(0, roundWhole((now - at) / 1000));
  if (seconds < 60) return `${seconds}s ago`;
  if (seconds < 3600) return `${roundWhole(seconds / 60)} min ago`;
  return `${roundWhole(seconds / 3600)} h ago`;
}

// How long until a future instant. Seconds are rounded first, so 59.4 s ahead reads "in 59s"
// and anything that rounds to 0 or below has expired.
export function until(iso, now = Date.now()) {
  if (isEmpty(iso)) return "unknown";
  const at = instantMillis(iso);
  if (Number.isNaN(at)) return "unknown";
  const seconds = roundWhole((at - now) / 1000);
  if (seconds <= 0) return "expired";
  if (seconds < 60) return `in ${seconds}s`;
  if (seconds < 3600) return `in ${roundWhole(seconds / 60)} min`;
  if (seconds < 86_400) return `in ${roundWhole(seconds / 3600)} h`;
  return `in ${roundWhole(seconds / 86_400)} d`;
}

// How long ago an instant of the page's own clock was (milliseconds, as Date.now() gives).
// The page only asks this of times it recorded itself; a missing time reads "never".
export function agoWords(at, now = Date.now()) {
  if (!isFiniteNumber(at)) return "never";
  const seconds = Math.max(0, roundWhole((now - at) / 1000));
  if (seconds < 60) return `${seconds} s ago`;
  return `${roundWhole(seconds / 60)} min ago`;
}

// Millionths of a credit as a decimal number of credits: "1.5", "2", "0.000001". The sign is
// written in front of the magnitude, so a debt of 1,500,000 reads "-1.5" rather than a floor
// that would misstate it.
export function creditsLabel(microCredits) {
  if (!isFiniteNumber(microCredits)) return "—";
  const micro = roundWhole(microCredits);
  const sign = micro < 0 ? "-" : "";
  const magnitude = Math.abs(micro);
  const whole = Math.floor(magnitude / MICRO_PER_CREDIT);
  const fraction = magnitude - whole * MICRO_PER_CREDIT;
  if (fraction === 0) return `${sign}${whole}`;
  const digits = String(fraction).padStart(6, "0").replace(/0+$/, "");
  return `${sign}${whole}.${digits}`;
}

// The width a meter's bar is given for a fraction: clamped to 0 through 1 and written with
// one decimal. Null, and anything that is not a number, gives an empty bar.
export function meterWidth(fraction) {
  const value = isFiniteNumber(fraction) ? Math.min(1, Math.max(0, fraction)) : 0;
  return `${(value * 100).toFixed(1)}%`;
}

// The words of a failure. A native refusal arrives as the command's error string itself and
// is shown unchanged; an Error thrown by the page gives its message.
export function describeError(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}

// The first `count` characters of a text, never cutting a character in two.
export function firstCharacters(text, count) {
  const characters = Array.from(text);
  return characters.length <= count ? text : characters.slice(0, count).join("");
}

function answerText(answer) {
  let text;
  try {
    text = JSON.stringify(answer);
  } catch {
    text = undefined;
  }
  return text === undefined ? String(answer) : text;
}

// The words of a settled write, given as Promise.allSettled reports it: an answer of nothing
// means the write succeeded with no value; any other answer is shown as its JSON text, cut to
// its first 400 characters; a refusal is shown as its words.
export function outcomeWords(settlement) {
  if (settlement.status === "rejected") return describeError(settlement.reason);
  const answer = settlement.value;
  if (answer === undefined || answer === null) return SAVED_TO_YOUR_POLICY;
  return firstCharacters(answerText(answer), OUTCOME_CHARACTERS);
}

// The outcome words of a write once it settles; this promise never rejects.
export function settledOutcomeWords(write) {
  return Promise.resolve(write).then(
    (value) => outcomeWords({ status: "fulfilled", value }),
    (reason) => outcomeWords({ status: "rejected", reason }),
  );
}

// What a value read from a native answer is, checked before it is used: the answers come
// from outside the page (the daemon, the hub), so no member is trusted to have its shape.

// A plain object (not null, not an array).
export function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// A text with at least one character.
export function isText(value) {
  return typeof value === "string" && value !== "";
}

// A finite number.
export function isNumber(value) {
  return typeof value === "number" && Number.isFinite(value);
}

// A whole number of zero or more.
export function isCount(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

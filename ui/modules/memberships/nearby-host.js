// The Add a device nearby card: the words and the drawing of the nearby host's answers
// (nearby_host_start, nearby_host_state, nearby_host_stop) and when the card keeps reading.
// Pure: the view hands in the answer, the card's error words and the devices removed here.

import { nearbyRowButton } from "../hub/sealed-removal.js";

export const NEARBY_CARD_IDS = Object.freeze({
  card: "nearby-card",
  digits: "nearby-digits",
  sentence: "nearby-sentence",
  show: "nearby-show-button",
  stop: "nearby-stop-button",
  joined: "nearby-joined",
});

// The local answer the card draws while nearby_host_start runs.
export const STARTING_ANSWER = Object.freeze({ status: "starting" });

const isText = (value) => typeof value === "string";

// The card shows only on the machine that holds its pool's hub.
export function nearbyCardShown(hubRecord) {
  return hubRecord?.isHub === true;
}

// The six digits as two groups of three, while the host shows them; else empty.
export function nearbyDigits(answer) {
  if (answer?.status !== "hosting" || !isText(answer.digits)) return "";
  return `${answer.digits.slice(0, 3)} ${answer.digits.slice(3)}`;
}

// Hour and two-digit minute of a moment in the page's local time; empty when it is no moment.
export function localClock(text) {
  const at = new Date(text);
  if (Number.isNaN(at.getTime())) return "";
  return `${at.getHours()}:${String(at.getMinutes()).padStart(2, "0")}`;
}

function hostingSentence(answer) {
  let words = "Type these into Join a pool on the other device";
  const until = isText(answer.expiresAt) ? localClock(answer.expiresAt) : "";
  if (until !== "") words += `; they work once, until ${until}`;
  words += ".";
  const tries = Number.isSafeInteger(answer.failedAttempts) ? answer.failedAttempts : 0;
  if (tries > 0) {
    const budget = Number.isSafeInteger(answer.failureBudget) ? answer.failureBudget : "the limit";
    words += ` ${tries} wrong ${tries === 1 ? "try" : "tries"} so far; at ${budget} the digits stop working.`;
  }
  return words;
}

function joinedList(answer) {
  return Array.isArray(answer?.joinedSince) ? answer.joinedSince : [];
}

// The card's sentence: the first row that matches.
export function nearbySentence(answer, error) {
  if (isText(error) && error !== "") return error;
  if (!answer || answer.status === "idle") return "";
  switch (answer.status) {
    case "starting":
      return "starting — drawing six digits…";
    case "hosting":
      return hostingSentence(answer);
    case "delivered":
      if (joinedList(answer).length > 0) return "Joined since these digits were shown:";
      if (isText(answer.rosterError)) {
        return (
          "A device proved the digits and this pool's invitation was sent to it, but the hub's " +
          `list of devices could not be read to name it: ${answer.rosterError}`
        );
      }
      if (answer.lookingForJoin === true) {
        return "A device proved the digits and this pool's invitation was sent to it; it is listed here once it has joined.";
      }
      return (
        "A device proved the digits and this pool's invitation was sent to it, but no device " +
        "joined within a minute of that; Depth › Network lists every device."
      );
    case "expired":
      return "The digits expired. Show new digits to add a device.";
    case "burned":
      return "Too many wrong tries: those digits no longer work. Show new digits to try again.";
    case "stopped":
      return "Stopped: those digits no longer work.";
    case "failed":
      return (
        "The nearby host ended without a final word; those digits no longer work" +
        (isText(answer.words) && answer.words !== "" ? `: ${answer.words}` : ".")
      );
    default:
      return String(answer.status ?? "");
  }
}

// Whether the card keeps reading the host: while it starts or shows digits, for the minute
// after a delivery while a join is looked for, and while devices that joined are listed.
export function nearbyLive(answer) {
  if (!answer) return false;
  if (answer.status === "starting" || answer.status === "hosting") return true;
  if (answer.status === "delivered" && answer.lookingForJoin === true) return true;
  return joinedList(answer).length > 0;
}

// Everything the card shows for one answer. `removed(nodeId)` tells the devices removed here.
export function nearbyDrawing(answer, error, removed) {
  const digits = nearbyDigits(answer);
  const record = { removed };
  return {
    digits,
    digitsShown: digits !== "",
    showButtonShown: digits === "",
    stopButtonShown: digits !== "",
    sentence: nearbySentence(answer, error),
    rows: joinedList(answer)
      .filter((entry) => entry !== null && typeof entry === "object" && isText(entry.nodeId))
      .map((entry) => ({
        nodeId: entry.nodeId,
        name: `device ${isText(entry.deviceWord) ? entry.deviceWord : entry.nodeId.slice(0, 8)}`,
        button: nearbyRowButton(entry, record),
      })),
  };
}

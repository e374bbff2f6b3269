// The page's decisions about what to say and where to go, as pure functions of readings.
//
// This module holds no words: it only chooses which of a fixed set of cases a reading is, and
// where a tray action or a link leads. The words for each case live with the strings table.
// Nothing here reads the page, the clock or the native side.

function isNonEmptyText(value) {
  return typeof value === "string" && value !== "";
}

function policySettled(policyStatus) {
  return policyStatus === "loaded" || policyStatus === "missing";
}

function isPolicyObject(policy) {
  return policy !== null && typeof policy === "object" && !Array.isArray(policy);
}

// "loaded" must carry a policy and "missing" must carry none; anything else is a daemon
// whose choices cannot be trusted to seed a form.
function policyMatchesStatus(policyStatus, policy) {
  if (policyStatus === "loaded") return isPolicyObject(policy);
  if (policyStatus === "missing") return policy === null || policy === undefined;
  return false;
}

// The status line's case. `connected` is null until the first status read settles, then
// whether the daemon answered "ok". A running job beats every other reading.
export function statusCase(reading) {
  const { connected, policyStatus, contributeOn, eligibility, workingOn } = reading;
  if (connected === null || connected === undefined) return "checking";
  if (connected !== true) return "not-answering";
  if (isNonEmptyText(workingOn)) return "working";
  if (policyStatus === null || policyStatus === undefined || policyStatus === "unknown") {
    return "reading-policy";
  }
  if (policyStatus === "missing") return "no-policy";
  if (contributeOn !== true) return "contribute-off";
  if (eligibility === "eligible") return "ready";
  return "holding-back";
}

// The word a machine is named by from the operating system it reports. The whole name is
// matched, so "linux-gnu" is not taken for Linux.
export function osWord(os) {
  if (typeof os !== "string") return "machine";
  switch (os.toLowerCase()) {
    case "macos":
    case "darwin":
      return "Mac";
    case "windows":
      return "PC";
    case "linux":
      return "Linux machine";
    default:
      return "machine";
  }
}

// How a machine is named in a list: this machine by the platform word, any other by its
// system. Every word starts with a consonant sound, so the article is always "a". A
// machine's id is never part of its name. Roster nodes report their system in
// `capabilities.os`; lists that carry it at the top level are read too.
export function machineName(node, mine, platform) {
  const id = node?.id;
  if (isNonEmptyText(mine) && id === mine) {
    return `this ${isNonEmptyText(platform) ? platform : "machine"}`;
  }
  return `a ${osWord(node?.capabilities?.os ?? node?.os)}`;
}

// Recommended Setup's start-at-login step. It never guesses: without this machine's record
// it would write sharing off over a yes, or on over a no, so it does not run. Sharing is
// kept exactly as this machine last wrote it and is never turned on by this step.
export function recommendedAutostart(boxTicked, identityRead, writtenShare) {
  if (boxTicked !== true) return { run: false, reason: "not-ticked" };
  if (identityRead !== true) return { run: false, reason: "not-read" };
  return { run: true, enabled: true, lanEnabled: writtenShare === true };
}

// Whether the Customize form has what it needs to be seeded: a status answer, this
// machine's record, and a daemon settled on its policy ("loaded" with a policy, or
// "missing" without one).
export function customizeReadingsIn(readings) {
  return (
    readings.statusAnswered === true &&
    readings.recordRead === true &&
    policyMatchesStatus(readings.policyStatus, readings.policy)
  );
}

// The Customize form's next state for an event, and whether to seed it now. A form opened
// before its readings are in waits with a pending seed and is seeded by the readings that
// complete it; the first run panel's hand-off keeps the user's own ticks and cancels that.
export function customizeStep(form, event, readingsIn) {
  const open = form.open === true;
  const seedPending = form.seedPending === true;
  switch (event) {
    case "open":
      return readingsIn
        ? { open: true, seedPending: false, seed: true }
        : { open: true, seedPending: true, seed: false };
    case "close":
      return { open: false, seedPending: false, seed: false };
    case "handoff":
      return { open, seedPending: false, seed: false };
    case "readings":
      if (open && seedPending && readingsIn) return { open: true, seedPending: false, seed: true };
      return { open, seedPending, seed: false };
    default:
      return { open, seedPending, seed: false };
  }
}

// Why a held Customize form waits. The readings:
// - `statusSettled`: a status read has settled;
// - `inPool`: whether this machine is in a pool, null while not yet known;
// - `answered`: the last status read was answered;
// - `namesThisMachine`: that answer named this machine;
// - `serviceInstalled`: whether the daemon's user service is reported installed (false only
//   when it is reported not installed);
// - `policyStatus` and `policy`: from the last status answer.
export function customizeHold(readings) {
  if (readings.statusSettled !== true) return "reading";
  if (readings.inPool !== true && readings.inPool !== false) return "reading";
  if (readings.answered !== true || readings.namesThisMachine !== true) {
    if (readings.inPool === false) return "no-pool";
    if (readings.answered !== true && readings.serviceInstalled === false) return "stopped";
    return "not-answering";
  }
  const { policyStatus, policy } = readings;
  if (policyStatus === null || policyStatus === undefined || policyStatus === "") {
    return "reading";
  }
  if (policyStatus === "unknown") return "reading";
  if (policyMatchesStatus(policyStatus, policy)) return "reading";
  return "unreadable";
}

// What the page does with the tray's Contribute. `statusRead` is true when the daemon
// answered the last status read and a status is held; the menu never writes before the
// legal card is answered or before this machine's policy has been read.
export function trayContributeStep(readings, wanted) {
  if (readings.legalAsking === true) return "answer-first";
  if (
    readings.statusRead !== true ||
    readings.legalRead !== true ||
    !policySettled(readings.policyStatus)
  ) {
    return "not-read";
  }
  if (wanted === (readings.contributeOn === true)) return "already";
  return "write";
}

// Where the tray's Add a device leads.
export function addDeviceTarget(firstRunShown, nearbyShown) {
  if (firstRunShown) return "join";
  if (nearbyShown) return "nearby";
  return "network";
}

// The notifications box is ticked only for the answer true: the page never ticks a grant box
// by default, so a failed read or an odd answer leaves it unticked.
export function notificationsTicked(answer) {
  return answer === true;
}

export function windowOnly(answer) {
  return answer !== null && typeof answer === "object" && answer.mode === "window-only";
}

// The panel a link asked for, or null for none.
export function linkPanel(answer) {
  if (answer !== null && typeof answer === "object" && answer.panel === "notifications") {
    return "notifications";
  }
  return null;
}

// Depth's sections: the one list of its seventeen sections in six groups, in navigation
// order, and the name check every way into a section goes through.

function group(name, ...sections) {
  return Object.freeze({ name, sections: Object.freeze(sections) });
}

export const DEPTH_GROUPS = Object.freeze([
  group("This machine", "machine", "device", "updates", "advanced"),
  group("Pool", "consent", "network", "storage", "pools", "credits"),
  group("Use", "intelligence", "work", "teach"),
  group("People & agents", "messages", "bots", "agents"),
  group("Vistrel", "vistrel"),
  group("Social", "social"),
]);

export const DEPTH_SECTIONS = Object.freeze(DEPTH_GROUPS.flatMap((group) => group.sections));

// The section the page starts on.
export const FIRST_DEPTH_SECTION = "consent";

// The name itself when it is one of the seventeen, else null.
export function resolvedDepthSection(name) {
  return typeof name === "string" && DEPTH_SECTIONS.includes(name) ? name : null;
}

// The page's one searchable text of a section: its group's name, a space and its row label,
// lower-cased by the locale's rules.
function haystackOf(groupName, label) {
  return `${groupName} ${label ?? ""}`.toLocaleLowerCase();
}

// The words of a search: trimmed, lower-cased by the locale's rules and split at runs of white
// space; an empty query gives no words.
export function depthSearchWords(query) {
  const trimmed = String(query ?? "")
    .trim()
    .toLocaleLowerCase();
  return trimmed === "" ? [] : trimmed.split(/\s+/);
}

function labelOf(labels, section) {
  if (labels instanceof Map) return labels.get(section) ?? "";
  return labels && Object.hasOwn(labels, section) ? labels[section] : "";
}

// The sections whose group name and row label hold every word of the search, in navigation
// order. `labels` maps a section name to its row label (a Map or a plain object).
export function filterDepthSections(query, labels) {
  const words = depthSearchWords(query);
  const found = [];
  for (const { name, sections } of DEPTH_GROUPS) {
    for (const section of sections) {
      const haystack = haystackOf(name, labelOf(labels, section));
      if (words.every((word) => haystack.includes(word))) found.push(section);
    }
  }
  return found;
}

const SECTION_COUNT = DEPTH_SECTIONS.length;
export const DEPTH_SEARCH_NONE = `No matching sections. Clear search to see all ${SECTION_COUNT}.`;
export const DEPTH_SEARCH_OPEN_HIDDEN =
  " The open section remains visible; clear search to find it in the list.";

// What the search status says: nothing for a query of only white space, the no-match
// sentence, or the count with the note that the open section's row is among the hidden.
export function depthSearchStatus(query, matchCount, openRowHidden) {
  if (depthSearchWords(query).length === 0) return "";
  if (matchCount === 0) return DEPTH_SEARCH_NONE;
  const count = `${matchCount} matching section${matchCount === 1 ? "" : "s"}.`;
  return openRowHidden ? count + DEPTH_SEARCH_OPEN_HIDDEN : count;
}

// The narrow window's folding of the groups behind the toggle. `state` holds `open`,
// `narrow`, `focus` ("search", "toggle", "nav" or "elsewhere") and `search` (the field's
// value); `event` is "toggle", "search-input", "section-chosen", "escape" or "grew-wide".
// The answer says whether the groups are open, whether the key was used here (so the
// document's Escape does not also leave Depth) and where the focus goes.
export function depthNavDisclosure(state, event) {
  const closed = { open: false, preventDefault: false, focus: null };
  if (!state.narrow) return closed;
  const search = String(state.search ?? "");
  switch (event) {
    case "toggle":
      return { open: !state.open, preventDefault: false, focus: "toggle" };
    case "search-input":
      return { open: state.open || search.trim() !== "", preventDefault: false, focus: null };
    case "section-chosen":
      return { open: false, preventDefault: false, focus: state.open ? "section-heading" : null };
    case "escape":
      if (!state.open) return closed;
      // The field's own Escape empties it first; the groups stay open for the next search.
      if (state.focus === "search" && search !== "") {
        return { open: true, preventDefault: false, focus: null };
      }
      return { open: false, preventDefault: true, focus: "toggle" };
    case "grew-wide":
      return closed;
    default:
      return { open: Boolean(state.open), preventDefault: false, focus: null };
  }
}

// Whether a scrolling box overflows (its content exceeds its visible size by more than 1 px)
// and whether its far end still fades (more than 1 px left to scroll toward it).
export function overflowCue({ visible, content, position }) {
  const overflows = content - visible > 1;
  return { overflows, fadeEnd: overflows && content - visible - position > 1 };
}

// The machine-wide doors of Consent rails, in the order their summaries are placed: the door
// word (its panel is "{door}-panel"), its title and what it allows.
function door(name, title, allows) {
  return Object.freeze({ name, title, allows });
}

// How far the document scrolls (negative: up) so that a section heading opened from the
// navigation sits clear below the sticky bands pinned over its column and inside the window.
// `heading` and each of `bands` are rectangles in the window ({ top, bottom, left, right });
// a band beside the heading's column (the navigation) or below it covers nothing, and a
// heading scrolled above the window lies behind every band pinned at the window's top. A
// heading that already shows whole below the bands stays where it is.
export const HEADING_CLEARANCE = 12;

// Where the part of the window that the bands pinned over a box's column leave free begins.
function clearTop(box, bands) {
  const covered = bands.filter(
    (band) =>
      band.bottom > band.top &&
      band.left < box.right &&
      band.right > box.left &&
      band.top <= Math.max(box.top, 0),
  );
  return Math.max(0, ...covered.map((band) => band.bottom)) + HEADING_CLEARANCE;
}

export function headingScroll(heading, bands, windowHeight) {
  const clearFrom = clearTop(heading, bands);
  if (heading.top >= clearFrom && heading.bottom <= windowHeight) return 0;
  return Math.round(heading.top - clearFrom);
}

// How far the document scrolls to bring a box into the part of the window the bands leave
// free, for a route that opens a panel or a section: "start" puts its top at the top of that
// part; "center" leaves a box that already shows whole there where it is (so the heading of
// a section just opened stays clear) and otherwise puts its middle in that part's middle.
export function revealScroll(box, bands, windowHeight, block) {
  const clearFrom = clearTop(box, bands);
  if (block === "start") return Math.round(box.top - clearFrom);
  if (box.top >= clearFrom && box.bottom <= windowHeight) return 0;
  return Math.round((box.top + box.bottom) / 2 - (clearFrom + windowHeight) / 2);
}

export const DEPTH_DOORS = Object.freeze([
  door(
    "agent-access",
    "Agent access",
    "Same-user local agents can use the pool through this machine.",
  ),
  door(
    "native-jobs",
    "Native jobs",
    "Owner-installed programs can run for the pool on this machine.",
  ),
  door("teach", "Teach", "This machine can read dropped documents to build knowledge indexes."),
  door(
    "app-connections",
    "App connections",
    "Approved local apps can call the pool with revocable scoped tokens. Individual declared " +
      "names and Revoke controls are below.",
  ),
  door(
    "engine-door",
    "Engine door",
    "Local tools can ask the pool through compatible API addresses.",
  ),
  door(
    "engine-models",
    "This machine's models",
    "The pool can learn model names and, with separate consent, send prompts to this " +
      "machine's engines.",
  ),
  door(
    "compatibility-ports",
    "Compatibility ports",
    "The pool can answer on free standard Ollama and LM Studio ports.",
  ),
  door("mesh", "Mesh", "This machine can join the private mesh."),
  door("away-hub-access", "Away access", "This machine can reach your hub while away."),
  door(
    "guest-hub-access",
    "Guest transit",
    "Admitted guest devices can reach your hub through this machine.",
  ),
  door(
    "agent-messaging",
    "Agent messages",
    "Agents can send sealed messages; this machine can accept mail from your devices.",
  ),
]);

export const DOOR_WHO_ASKED =
  "Who asked: Requester provenance is unavailable for this machine-wide switch. Review " +
  "individual requests below when shown.";
export const DOOR_WHAT_IT_ALLOWS = "What it allows: ";
export const DOOR_TURNING_OFF = "Turning off this machine's door…";
export const DOOR_CANCELLED =
  "Action cancelled or identity changed. A dispatched change may have completed; check " +
  "current policy.";
export const DOOR_UNAVAILABLE =
  "Door state is unavailable or changed again. Off could not be confirmed; refresh and try again.";
export const DOOR_OFF =
  "Off confirmed in the daemon's current policy. Other permissions and protective settings " +
  "were kept.";
export const DOOR_CHANGED_AFTER =
  "Action cancelled or identity changed. Check current policy; a dispatched change may have " +
  "completed.";
export const DOOR_CANCELLING =
  "Cancelling. A dispatched change may have completed; check current policy.";

function isNodeId(value) {
  return typeof value === "string" && value !== "";
}

function isTicketEpoch(value) {
  return Number.isSafeInteger(value) && value >= 1;
}

// Turns one door off and answers the sentence to show. `begin()` asks for a ticket (the
// caller names the door and the policy target it read), `disable(epoch)` turns the door off
// under that ticket, `cancel(epoch)` releases it, and `current()` says whether the action
// still stands on the reading it began from. Only the daemon's own "off" for the same epoch
// and node counts as done; a ticket that was taken is always released at the end.
export async function turnOffDepthDoor(nodeId, begin, disable, cancel, current) {
  if (!current()) return DOOR_CANCELLED;
  if (!isNodeId(nodeId)) return DOOR_UNAVAILABLE;
  let ticket = null;
  try {
    ticket = await begin();
    if (!current() || ticket?.nodeId !== nodeId || !isTicketEpoch(ticket?.epoch)) {
      return DOOR_CANCELLED;
    }
    const answer = await disable(ticket.epoch);
    if (!current()) return DOOR_CANCELLED;
    if (answer?.status === "off" && answer.epoch === ticket.epoch && answer.nodeId === nodeId) {
      return DOOR_OFF;
    }
    return DOOR_UNAVAILABLE;
  } catch {
    return current() ? DOOR_UNAVAILABLE : DOOR_CANCELLED;
  } finally {
    if (ticket !== null && typeof ticket === "object" && ticket.epoch !== undefined) {
      try {
        await cancel(ticket.epoch);
      } catch {
        // Releasing is best effort: the native side also drops a ticket a newer one replaces.
      }
    }
  }
}

export const VISTREL_SUMMARY = Object.freeze({
  title: "Vistrel connection",
  whoAsked:
    "Who asked: Requester provenance is unavailable here. Review the current connection and " +
    "App connections below.",
  allows:
    "The connected Vistrel app can submit work and chat through pool models. It does not " +
    "enable sharing, microphone, rooms or generation.",
});

export const VISTREL_CANCELLED =
  "Vistrel connection changed or this action was cancelled. Check its current state.";
export const VISTREL_BUSY = "Vistrel is busy. Try again when this request finishes.";
export const VISTREL_UNAVAILABLE =
  "Vistrel connection state is unavailable; disconnect could not be confirmed. Try again.";
export const VISTREL_ALREADY_OFF = "Vistrel is already disconnected; native state was checked.";
export const VISTREL_CHECKING = "Checking Vistrel's connection…";
export const VISTREL_DISCONNECTING = "Disconnecting Vistrel…";
export const VISTREL_DISCONNECTED =
  "Vistrel disconnected; the connection state above has refreshed.";
export const VISTREL_STILL_CONNECTED =
  "Vistrel remains connected or pending. Review its connection state and try again.";

const VISTREL_OFF_PHASES = new Set(["idle", "denied", "revoked"]);

// What a press on the Vistrel connection's "Turn off" may do with a connection view.
export function vistrelDisconnectDecision(busy, view) {
  const phase = view?.phase;
  if (busy || phase === "requesting" || phase === "polling") return "busy";
  if (view?.custody?.held === true || phase === "pending") return "disconnect";
  const noRefusal = view?.refusal === undefined || view?.refusal === null;
  if (view?.custody?.held === false && noRefusal && VISTREL_OFF_PHASES.has(phase)) return "off";
  return "unavailable";
}

// The connection action's answer as an outcome and a view: either the outcome word itself or
// an object with `outcome` and, when settled, `view`.
function actionOutcome(answer) {
  if (typeof answer === "string") return { outcome: answer, view: null };
  return { outcome: answer?.outcome ?? "unavailable", view: answer?.view ?? null };
}

function judged(outcome, current) {
  if (!current() || outcome === "cancelled") return VISTREL_CANCELLED;
  if (outcome === "busy") return VISTREL_BUSY;
  if (outcome !== "settled") return VISTREL_UNAVAILABLE;
  return null;
}

// Disconnects the Vistrel app and answers the sentence to show. `busy` (a flag or a function
// giving it) is the Vistrel section's own busy flag, `action(command)` runs one connection
// action, `current()` whether the press still stands, and `progress(text)` says each step. A
// cached custody proves nothing: the native side is asked before anything is called off.
export async function turnOffDepthVistrel(busy, action, current, progress) {
  const isBusy = typeof busy === "function" ? busy() : busy;
  if (!current()) return VISTREL_CANCELLED;
  if (isBusy) return VISTREL_BUSY;
  try {
    progress(VISTREL_CHECKING);
    const polled = actionOutcome(await action("vistrel_app_poll"));
    const pollWords = judged(polled.outcome, current);
    if (pollWords !== null) return pollWords;
    const decision = vistrelDisconnectDecision(false, polled.view);
    if (decision === "busy") return VISTREL_BUSY;
    if (decision === "unavailable") return VISTREL_UNAVAILABLE;
    if (decision === "off") return VISTREL_ALREADY_OFF;
    progress(VISTREL_DISCONNECTING);
    const disconnected = actionOutcome(await action("vistrel_app_disconnect"));
    const disconnectWords = judged(disconnected.outcome, current);
    if (disconnectWords !== null) return disconnectWords;
    const after = vistrelDisconnectDecision(false, disconnected.view);
    if (after === "off") return VISTREL_DISCONNECTED;
    if (after === "unavailable") return VISTREL_UNAVAILABLE;
    return VISTREL_STILL_CONNECTED;
  } catch {
    return current() ? VISTREL_UNAVAILABLE : VISTREL_CANCELLED;
  }
}

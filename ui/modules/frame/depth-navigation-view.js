// Depth's navigation applied to the page: the search, the narrow window's folding of the
// groups, the watch that shows a section when one of its join panels is revealed, the scroll
// cues, and the summaries with "Turn off" at the top of every machine-wide door. The
// decisions live in depth-navigation.js; the layer switch and showDepthSection belong to the
// layers view and come in the dependencies. Once wired, `afterSectionShown(name)` (the layers
// view calls it after each section shown) reveals the section's row in the navigation.

import {
  DEPTH_DOORS,
  DOOR_CANCELLING,
  DOOR_CHANGED_AFTER,
  DOOR_TURNING_OFF,
  DOOR_WHAT_IT_ALLOWS,
  DOOR_WHO_ASKED,
  VISTREL_SUMMARY,
  depthNavDisclosure,
  depthSearchStatus,
  filterDepthSections,
  overflowCue,
  turnOffDepthDoor,
  turnOffDepthVistrel,
} from "../common/depth-navigation.js";
import { focusHeadingClear } from "../common/view-dom.js";

export const DEPTH_NAV_IDS = Object.freeze({
  nav: "depth-nav",
  search: "depth-search",
  searchReset: "depth-search-reset",
  searchStatus: "depth-search-status",
  toggle: "depth-nav-toggle",
  current: "depth-nav-current",
  groups: "depth-nav-groups",
});

function requireElement(doc, id) {
  const found = doc.getElementById(id);
  if (!found) throw new Error(`missing element ${id}`);
  return found;
}

// The navigation's rows, each carrying data-section.
export function depthNavRows(doc) {
  return [...requireElement(doc, DEPTH_NAV_IDS.groups).querySelectorAll("[data-section]")];
}

// Applies the field's search to the navigation: each row shows exactly when its section
// matches, a group exactly when it keeps a shown row, the Clear button while the field holds
// anything, and the status line says what was found. Searching never changes the section
// shown. Gives the matching sections.
export function updateDepthSearch(doc) {
  const field = requireElement(doc, DEPTH_NAV_IDS.search);
  const rows = depthNavRows(doc);
  const labels = new Map(rows.map((row) => [row.dataset.section, row.textContent.trim()]));
  const query = String(field.value ?? "");
  const matches = filterDepthSections(query, labels);
  let openRowHidden = false;
  for (const row of rows) {
    row.hidden = !matches.includes(row.dataset.section);
    if (row.hidden && row.getAttribute("aria-current") === "page") openRowHidden = true;
  }
  for (const group of requireElement(doc, DEPTH_NAV_IDS.groups).querySelectorAll(
    ".depth-nav-group",
  )) {
    group.hidden = ![...group.querySelectorAll("[data-section]")].some((row) => !row.hidden);
  }
  requireElement(doc, DEPTH_NAV_IDS.searchReset).hidden = query === "";
  requireElement(doc, DEPTH_NAV_IDS.searchStatus).textContent = depthSearchStatus(
    query,
    matches.length,
    openRowHidden,
  );
  return matches;
}

// Empties the search and applies it again.
export function clearDepthSearch(doc) {
  requireElement(doc, DEPTH_NAV_IDS.search).value = "";
  return updateDepthSearch(doc);
}

// Wires the field's input and its own Escape (a field holding text is emptied; the groups
// stay as they are), and the Clear button, which gives the focus back to the field.
export function wireDepthSearch(doc) {
  const field = requireElement(doc, DEPTH_NAV_IDS.search);
  field.addEventListener("input", () => updateDepthSearch(doc));
  field.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || String(field.value ?? "") === "") return;
    clearDepthSearch(doc);
  });
  requireElement(doc, DEPTH_NAV_IDS.searchReset).addEventListener("click", () => {
    clearDepthSearch(doc);
    field.focus?.();
  });
}

// Windows at least this wide show the groups in their own column; narrower ones fold them.
export const WIDE_QUERY = "(min-width: 881px)";
export const JOIN_PANEL_CLASS = "join-panel";
export const DOOR_SUMMARY_CLASS = "depth-door-summary";

const ids = DEPTH_NAV_IDS;

// A door's own ids: its panel, and the controls of its summary.
export function doorIds(name) {
  return {
    panel: `${name}-panel`,
    turnOff: `${name}-turn-off`,
    cancel: `${name}-turn-off-cancel`,
    outcome: `${name}-turn-off-outcome`,
  };
}

export const VISTREL_SUMMARY_CONTROLS = Object.freeze({
  turnOff: "vistrel-connection-turn-off",
  outcome: "vistrel-connection-turn-off-outcome",
});

// Places a node first in its parent, or right after a sibling, with the oldest element
// methods only.
function insertFirst(parent, node) {
  parent.replaceChildren(node, ...parent.childNodes);
}

function insertAfter(anchor, node) {
  const parent = anchor.parentElement;
  const nodes = [...parent.childNodes];
  nodes.splice(nodes.indexOf(anchor) + 1, 0, node);
  parent.replaceChildren(...nodes);
}

function nextElementOf(node) {
  const siblings = node.parentElement?.children ?? [];
  return siblings[[...siblings].indexOf(node) + 1] ?? null;
}

function paragraph(doc, text, className) {
  const node = doc.createElement("p");
  if (className) node.className = className;
  node.textContent = text;
  return node;
}

// One summary box: the title in bold, who asked, what it allows, the Turn off button (named
// for the door to assistive technology), an optional hidden Cancel and the outcome line.
function summaryBox(doc, { title, whoAsked, allows, turnOffId, cancelId, outcomeId }) {
  const box = doc.createElement("div");
  box.className = DOOR_SUMMARY_CLASS;
  const heading = doc.createElement("p");
  const strong = doc.createElement("strong");
  strong.textContent = title;
  heading.appendChild(strong);
  box.appendChild(heading);
  box.appendChild(paragraph(doc, whoAsked));
  box.appendChild(paragraph(doc, `${DOOR_WHAT_IT_ALLOWS}${allows}`));
  const actions = doc.createElement("div");
  actions.className = "actions";
  const turnOff = doc.createElement("button");
  turnOff.setAttribute("type", "button");
  turnOff.className = "btn quiet";
  turnOff.setAttribute("id", turnOffId);
  turnOff.textContent = "Turn off";
  turnOff.setAttribute("aria-label", `Turn off ${title}`);
  actions.appendChild(turnOff);
  let cancel = null;
  if (cancelId) {
    cancel = doc.createElement("button");
    cancel.setAttribute("type", "button");
    cancel.className = "btn quiet";
    cancel.setAttribute("id", cancelId);
    cancel.textContent = "Cancel";
    cancel.hidden = true;
    actions.appendChild(cancel);
  }
  box.appendChild(actions);
  const outcome = paragraph(doc, "", "sub");
  outcome.setAttribute("id", outcomeId);
  outcome.setAttribute("role", "status");
  box.appendChild(outcome);
  return { box, turnOff, cancel, outcome };
}

export function createDepthNavigationView({
  doc, invoke, element, actionEpoch, lastStatus, refreshStatus,
  showDepthSection, vistrelBusy, vistrelConnectionAction, vistrelIdentity, win = globalThis,
}) {
  // Whether the navigation is wired; until it is, a section shown reveals no row.
  let wired = false;

  function wide() {
    return win.matchMedia?.(WIDE_QUERY)?.matches !== false;
  }

  function focusPlace() {
    const active = doc.activeElement;
    if (active === element(ids.search)) return "search";
    if (active === element(ids.toggle)) return "toggle";
    if (active && element(ids.nav).contains?.(active)) return "nav";
    return "elsewhere";
  }

  function disclosureState() {
    return {
      open: element(ids.nav).hasAttribute("data-open"),
      narrow: !wide(),
      focus: focusPlace(),
      search: element(ids.search).value,
    };
  }

  function focusShownHeading() {
    const section = [...element("depth").querySelectorAll(".depth-section")].find(
      (node) => !node.hidden,
    );
    const heading = section?.querySelector("h2");
    if (!heading) return;
    focusHeadingClear(heading, doc, win);
  }

  // Applies one folding answer: the open mark and its mirror on the toggle, the focus, and,
  // when the groups have just opened above the view, the navigation scrolled into view.
  function applyDisclosure(answer, event) {
    const nav = element(ids.nav);
    const toggle = element(ids.toggle);
    const wasOpen = nav.hasAttribute("data-open");
    if (answer.open) nav.setAttribute("data-open", "");
    else nav.removeAttribute("data-open");
    toggle.setAttribute("aria-expanded", answer.open ? "true" : "false");
    if (answer.preventDefault) event?.preventDefault?.();
    if (answer.focus === "toggle") toggle.focus?.();
    if (answer.focus === "section-heading") queueMicrotask(focusShownHeading);
    if (answer.open && !wasOpen) {
      const navTop = nav.getBoundingClientRect?.().top;
      const depthTop = element("depth").getBoundingClientRect?.().top;
      if (typeof navTop === "number" && typeof depthTop === "number" && navTop < depthTop) {
        nav.scrollIntoView?.({ block: "start", behavior: "auto" });
      }
    }
  }

  function disclose(eventName, event) {
    applyDisclosure(depthNavDisclosure(disclosureState(), eventName), event);
  }

  function wireDisclosure() {
    element(ids.toggle).addEventListener("click", () => disclose("toggle"));
    element(ids.search).addEventListener("input", () => disclose("search-input"));
    // A row press closes the groups before the frame shows the section; the capture phase
    // runs this ahead of the row's own listener.
    element(ids.groups).addEventListener(
      "click",
      (event) => {
        const row = event.target?.closest?.("[data-section]");
        if (row) disclose("section-chosen");
      },
      true,
    );
    // The navigation hears Escape before the search field does, so the field's own Escape
    // (which empties it) and the document's (which leaves Depth) come after this one.
    element(ids.nav).addEventListener(
      "keydown",
      (event) => {
        if (event.key === "Escape" && !event.defaultPrevented) disclose("escape", event);
      },
      true,
    );
    const query = win.matchMedia?.(WIDE_QUERY);
    query?.addEventListener?.("change", () => {
      if (query.matches) disclose("grew-wide");
    });
  }

  // A section opened from outside always shows its row: a search hiding it is cleared.
  function revealShownRow(name) {
    const row = depthNavRows(doc).find((node) => node.dataset.section === name);
    if (row?.hidden && String(element(ids.search).value ?? "") !== "") clearDepthSearch(doc);
  }

  // While Depth shows, a join panel revealed inside a hidden section brings that section up,
  // so nothing the application reveals is revealed off screen.
  function wireJoinPanelWatch() {
    const Observer = win.MutationObserver;
    if (typeof Observer !== "function") return;
    const depth = element("depth");
    const observer = new Observer((records) => {
      if (depth.hidden) return;
      for (const record of records) {
        const panel = record.target;
        if (!panel.classList?.contains(JOIN_PANEL_CLASS) || panel.hidden) continue;
        const section = panel.closest?.(".depth-section");
        if (section?.hidden) showDepthSection(section.dataset.section);
      }
    });
    observer.observe(depth, { attributes: true, attributeFilter: ["hidden"], subtree: true });
  }

  // The scroll cue of one box: the far end fades while more is left to scroll toward it, and
  // a table box is in the tab order exactly while it overflows, since the web view does not
  // make a scrolling box focusable by itself.
  function wireOverflowCue(box, axis) {
    const horizontal = axis === "x" || axis === "horizontal";
    const tableBox = box.classList?.contains("tablewrap") === true;
    const read = () => {
      const cue = overflowCue(
        horizontal
          ? { visible: box.clientWidth, content: box.scrollWidth, position: box.scrollLeft }
          : { visible: box.clientHeight, content: box.scrollHeight, position: box.scrollTop },
      );
      if (cue.fadeEnd) box.setAttribute("data-overflow", "end");
      else box.removeAttribute("data-overflow");
      if (tableBox) box.tabIndex = cue.overflows ? 0 : -1;
    };
    box.addEventListener("scroll", read, { passive: true });
    const Observer = win.ResizeObserver;
    if (typeof Observer === "function") {
      const observer = new Observer(() => read());
      observer.observe(box);
      for (const child of box.children ?? []) observer.observe(child);
    }
    read();
  }

  function wireOverflowCues() {
    wireOverflowCue(element(ids.nav), "y");
    for (const box of element("depth").querySelectorAll(".tablewrap")) {
      wireOverflowCue(box, "x");
    }
  }

  // The identity a door action stands on besides the epochs: the Vistrel connection, the node
  // of the last status and the Home policy target, compared as JSON text.
  function doorIdentity() {
    const status = lastStatus();
    return JSON.stringify([
      vistrelIdentity?.() ?? null,
      status?.nodeId ?? null,
      status?.policyTarget ?? null,
    ]);
  }

  function wireDoor(door) {
    const place = doorIds(door.name);
    const panel = doc.getElementById(place.panel);
    // The door's panel belongs to the Consent rails; a build without it has no summary.
    if (!panel) return false;
    const { box, turnOff, cancel, outcome } = summaryBox(doc, {
      title: door.title,
      whoAsked: DOOR_WHO_ASKED,
      allows: door.allows,
      turnOffId: place.turnOff,
      cancelId: place.cancel,
      outcomeId: place.outcome,
    });
    insertFirst(panel, box);
    let counter = 0;
    let pendingEpoch = null;

    turnOff.addEventListener("click", async () => {
      counter += 1;
      const mine = counter;
      actionEpoch.advance();
      const ticket = actionEpoch.capture(null);
      const identity = doorIdentity();
      const status = lastStatus();
      const nodeId = status?.nodeId ?? null;
      const expectedTarget = structuredClone(status?.policyTarget ?? null);
      const current = () =>
        counter === mine && actionEpoch.holds(ticket, null) && doorIdentity() === identity;
      turnOff.disabled = true;
      cancel.hidden = false;
      outcome.textContent = DOOR_TURNING_OFF;
      const sentence = await turnOffDepthDoor(
        nodeId,
        () =>
          invoke("control_door_begin", { target: door.name, expectedTarget }).then((answer) => {
            const epoch = answer?.epoch;
            if (Number.isSafeInteger(epoch) && epoch >= 1) pendingEpoch = epoch;
            return answer;
          }),
        (epoch) => invoke("control_door_disable", { epoch }),
        (epoch) => invoke("control_door_cancel", { epoch }),
        current,
      );
      outcome.textContent = sentence;
      try {
        await refreshStatus();
      } catch {
        // The status line words a failed read itself.
      }
      if (!current()) outcome.textContent = DOOR_CHANGED_AFTER;
      pendingEpoch = null;
      turnOff.disabled = false;
      cancel.hidden = true;
    });

    cancel.addEventListener("click", () => {
      counter += 1;
      actionEpoch.advance();
      if (pendingEpoch !== null) {
        invoke("control_door_cancel", { epoch: pendingEpoch }).catch(() => {});
      }
      outcome.textContent = DOOR_CANCELLING;
      cancel.hidden = true;
    });
    return true;
  }

  // The Vistrel section's summary goes after its heading and the heading's first paragraph.
  function placeVistrelSummary(box) {
    const section = element("depth").querySelector('.depth-section[data-section="vistrel"]');
    if (!section) return false;
    const heading = section.querySelector("h2");
    if (!heading) {
      insertFirst(section, box);
      return true;
    }
    // The heading may sit in a head row of its own; the paragraph that follows belongs to
    // the card, so the place is judged from the heading's row.
    const headRow = heading.parentElement?.classList?.contains("section-head")
      ? heading.parentElement
      : heading;
    const next = nextElementOf(headRow);
    const anchor = next && next.tagName === "P" ? next : headRow;
    insertAfter(anchor, box);
    return true;
  }

  function wireVistrelSummary() {
    const { box, turnOff, outcome } = summaryBox(doc, {
      title: VISTREL_SUMMARY.title,
      whoAsked: VISTREL_SUMMARY.whoAsked,
      allows: VISTREL_SUMMARY.allows,
      turnOffId: VISTREL_SUMMARY_CONTROLS.turnOff,
      cancelId: null,
      outcomeId: VISTREL_SUMMARY_CONTROLS.outcome,
    });
    if (!placeVistrelSummary(box)) return;
    turnOff.addEventListener("click", async () => {
      const ticket = actionEpoch.capture(null);
      const identity = JSON.stringify(vistrelIdentity?.() ?? null);
      const current = () =>
        actionEpoch.holds(ticket, null) &&
        JSON.stringify(vistrelIdentity?.() ?? null) === identity;
      turnOff.disabled = true;
      try {
        outcome.textContent = await turnOffDepthVistrel(
          () => vistrelBusy?.() === true,
          (command) => vistrelAction(command),
          current,
          (words) => {
            outcome.textContent = words;
          },
        );
      } finally {
        turnOff.disabled = false;
      }
    });
  }

  // The Vistrel section's connection action when its own panel offers one; otherwise the
  // command itself, whose answer is the connection's view and whose refusal means the state
  // could not be read.
  function vistrelAction(command) {
    if (typeof vistrelConnectionAction === "function") {
      return vistrelConnectionAction(command);
    }
    return invoke(command).then(
      (view) => ({ outcome: "settled", view }),
      () => ({ outcome: "unavailable", view: null }),
    );
  }

  function wireDoorSummaries() {
    for (const door of DEPTH_DOORS) wireDoor(door);
    wireVistrelSummary();
  }

  // Wires the search, the folding, the row reveal after a section is shown, the join panel
  // watch, the door summaries and the scroll cues; once, at start.
  function wireDepthNav() {
    wireDepthSearch(doc);
    wireDisclosure();
    wired = true;
    wireJoinPanelWatch();
    wireDoorSummaries();
    wireOverflowCues();
  }

  function afterSectionShown(name) {
    if (wired) revealShownRow(name);
  }

  return { wireDepthNav, wireOverflowCue, revealShownRow, applyDisclosure, afterSectionShown };
}

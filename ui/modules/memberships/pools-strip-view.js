// The pools strip in the header of whichever layer shows: one light per pool, a summary, and
// when expanded one row per pool with what it offers now. It takes the "pool-availability"
// events, redraws every second on the page's own clocks, and publishes the rows to the
// Vistrel window. The words come from pools-strip.js.

import {
  ceilingsTail,
  contributeVerdict,
  HOME_MEMBERSHIP,
  panelDecision,
  panelFingerprint,
  rowSwitches,
  STRIP_CONTRIBUTE,
  switchName,
  STRIP_REDRAW_MILLISECONDS,
  createStripReadings,
  detailCells,
  lightTooltip,
  nameTooltip,
  rowState,
  stripRows,
  summaryWords,
  viewerPoolRows,
  viewerSnapshot,
} from "./pools-strip.js";
import { CONTRIBUTE_CHANGED, noticeWatch } from "./pools.js";
import { viewsElsewhere } from "../agent/probes.js";
import { hubMachineName, viewElsewhere } from "../hub/roster.js";
import { describeError } from "../common/wording.js";
import { syncChildren, writeText } from "../common/view-dom.js";

export const POOLS_STRIP_IDS = Object.freeze({
  strip: "pools-strip",
  toggle: "pools-strip-toggle",
  lights: "pools-strip-lights",
  rows: "pools-strip-rows",
  // Where each switch's write reports.
  homeOutcome: "toggle-outcome",
  guestOutcome: "pools-membership-outcome",
  otherOutcome: "public-join-outcome",
});

const ids = POOLS_STRIP_IDS;

// Whether a node lies inside a container (the container included).
function inside(node, container) {
  for (let at = node; at; at = at.parentElement) if (at === container) return true;
  return false;
}

// deps: { doc, invoke, listen, canListen, element, setText, reportOutcome, clock, timers,
//   memberships: () => registry rows, statusOf: (id) => that membership daemon's status,
//   homeEnabled: () => this machine's reported `enabled`, homeInPool, lastIdentity, monoNow,
//   timeOrigin, writeHome(enabled), writeGuest(id, patch), otherWriter(id) => (enabled) =>
//   promise or null, flipUse(id, joinedNodeId, input), refreshStatus, refreshMemberships,
//   noticeOpen, closeNotice, showNotice }
export function createPoolsStripView(deps) {
  const {
    doc, invoke, listen, canListen, element, clock, timers, memberships, homeInPool, lastIdentity,
    monoNow, timeOrigin,
  } = deps;
  const readings = createStripReadings();
  const state = {
    expanded: false, panelPrint: null, safety: null, homeEnabled: undefined, epoch: null,
    publishing: false,
  };

  function now() {
    return { wall: clock.now(), mono: monoNow() };
  }

  function rows() {
    return stripRows(memberships());
  }

  const statusOf = (id) => deps.statusOf?.(id) ?? null;
  const membershipRow = (id) => memberships().find((row) => row?.id === id) ?? null;
  const homeEnabled = () => deps.homeEnabled?.();

  // The layer header the strip belongs in: the Depth bar while Depth shows, else the Surface's.
  function placeStrip() {
    const strip = element(ids.strip);
    const depth = doc.getElementById("depth");
    const header = depth && depth.hidden === false
      ? depth.querySelector("header")
      : doc.querySelector("#surface header");
    // Beside the pill, before the header's spacer, in either header: the Surface comes back
    // looking as it was left.
    if (header && strip.parentElement !== header) {
      header.insertBefore(strip, header.querySelector(".spacer"));
    }
  }

  function span(className, text) {
    const item = doc.createElement("span");
    item.className = className;
    item.textContent = text;
    return item;
  }

  function led(light) {
    const item = span(`strip-led${light === "green" ? " ok" : light === "amber" ? " busy" : ""}`, "");
    return item;
  }

  function switchInput(model, name) {
    const input = doc.createElement("input");
    input.setAttribute("type", "checkbox");
    input.setAttribute("role", "switch");
    input.setAttribute("id", model.id);
    input.setAttribute("aria-label", name);
    input.checked = model.checked;
    input.disabled = model.disabled;
    return input;
  }

  function labelled(input, words, tooltip) {
    const wrap = doc.createElement("label");
    wrap.className = "toggle strip-switch";
    wrap.appendChild(input);
    wrap.appendChild(span("", words));
    if (tooltip) wrap.title = tooltip;
    return wrap;
  }

  // A switch of the rows panel by its id.
  function panelInput(id) {
    return Array.from(element(ids.rows).querySelectorAll("input")).find((input) => input.id === id) ?? null;
  }

  // After a write the switch shows the status again and the panel is drawn anew, the focus
  // kept on the switch of the same id.
  async function afterWrite(id, read) {
    const focused = doc.activeElement?.id;
    await read();
    state.panelPrint = null;
    renderPoolsStrip({ force: true });
    if (focused) panelInput(focused)?.focus?.({ preventScroll: true });
    return id;
  }

  async function homeContributeFlipped(input) {
    const write = Promise.resolve().then(() => deps.writeHome(input.checked === true));
    await deps.reportOutcome(ids.homeOutcome, write);
    await write.catch(() => {});
    await afterWrite(HOME_MEMBERSHIP, async () => {
      await deps.refreshStatus?.();
      input.checked = homeEnabled() === true;
    });
  }

  async function membershipContributeFlipped(id, drawn, input) {
    let verdict = contributeVerdict(drawn, membershipRow(id));
    // Another membership's Contribute is the Lunderby card's own write, which words its
    // outcome itself; a membership without that writer goes back like a changed one.
    const otherWrite = verdict === "write" && !drawn.guest ? deps.otherWriter?.(id) ?? null : null;
    if (verdict === "write" && !drawn.guest && otherWrite === null) verdict = "revert";
    if (verdict !== "write") {
      input.checked = statusOf(id)?.policy?.enabled === true;
      input.disabled = true;
      if (verdict === "changed") deps.setText(ids.guestOutcome, CONTRIBUTE_CHANGED);
      return;
    }
    const enabled = input.checked === true;
    if (drawn.guest) {
      await deps.reportOutcome(ids.guestOutcome,
        Promise.resolve().then(() => deps.writeGuest(id, { enabled })));
    } else {
      try {
        await otherWrite(enabled);
      } catch (error) {
        deps.setText(ids.otherOutcome, describeError(error));
      }
    }
    await afterWrite(id, async () => {
      await deps.refreshMemberships?.();
      input.checked = statusOf(id)?.policy?.enabled === true;
    });
  }

  async function useFlipped(id, joinedNodeId, input) {
    await deps.flipUse(id, joinedNodeId, input);
    // The first turn on opens the plaintext notice, which lives in Depth › Pools.
    if (deps.noticeOpen?.()) deps.showNotice?.();
  }

  function rowSwitchElements(row) {
    const membership = row.id === HOME_MEMBERSHIP ? null : membershipRow(row.id);
    const models = rowSwitches(row.id, membership, statusOf(row.id), homeEnabled());
    const contribute = switchInput(models.contribute, switchName(STRIP_CONTRIBUTE, row.name));
    const drawn = { guest: membership?.citizenship === "guest", joinedNodeId: membership?.joinedNodeId ?? null };
    contribute.addEventListener("change", () => {
      if (row.id === HOME_MEMBERSHIP) void homeContributeFlipped(contribute);
      else void membershipContributeFlipped(row.id, drawn, contribute);
    });
    const items = [labelled(contribute, STRIP_CONTRIBUTE, "")];
    const use = models.use;
    if (use.kind === "words") {
      const words = span("strip-use", use.words);
      words.title = use.tooltip;
      items.push(words);
    } else {
      const input = switchInput(use, switchName(use.words, row.name));
      if (use.kind === "switch") {
        input.addEventListener("change", () => void useFlipped(row.id, drawn.joinedNodeId, input));
      }
      const wrap = labelled(input, use.words, use.tooltip);
      wrap.hidden = use.hidden;
      items.push(wrap);
    }
    const box = doc.createElement("span");
    box.className = "strip-switches";
    box.replaceChildren(...items);
    return box;
  }

  function panelRow(row, mono) {
    const reading = readings.get(row.id);
    const s = rowState(reading, mono);
    const item = doc.createElement("div");
    item.className = "strip-row";
    item.setAttribute("data-membership", row.id);
    item.appendChild(led(s.light));
    const name = span("strip-name", row.name);
    const guest = membershipRow(row.id)?.citizenship === "guest";
    name.title = nameTooltip(reading, mono) + (guest ? ceilingsTail(statusOf(row.id)?.policy) : "");
    item.appendChild(name);
    item.appendChild(span("strip-state", s.word));
    const details = doc.createElement("span");
    details.className = "strip-details";
    for (const [label, value] of detailCells(reading, mono)) {
      details.appendChild(span("strip-cell", `${label} ${value}`));
    }
    item.appendChild(details);
    item.appendChild(rowSwitchElements(row));
    return item;
  }

  function drawPanel(list, mono, force) {
    const panel = element(ids.rows);
    if (panel.hidden !== !state.expanded) panel.hidden = !state.expanded;
    const registry = memberships();
    const print = panelFingerprint({
      expanded: state.expanded, rows: list, readings, monoNow: mono, homeEnabled: homeEnabled(),
      memberships: registry, statusOf,
    });
    const safety = noticeWatch(registry, statusOf);
    const decision = force
      ? { rebuild: true, closeNotice: false }
      : panelDecision({
        print, safety, last: { print: state.panelPrint, safety: state.safety },
        focusInside: inside(doc.activeElement, panel), noticeOpen: deps.noticeOpen?.() === true,
      });
    state.safety = safety;
    if (decision.closeNotice) deps.closeNotice?.();
    if (decision.rebuild) {
      state.panelPrint = print;
      panel.replaceChildren(...list.map((row) => panelRow(row, mono)));
    } else if (state.homeEnabled !== homeEnabled()) {
      // This machine's Contribute follows its reported value without a rebuild.
      const home = panelInput("strip-contribute-home");
      if (home) home.checked = homeEnabled() === true;
    }
    state.homeEnabled = homeEnabled();
  }

  // The toggle's tooltip would cover the open panel under the pointer: it is held aside while
  // the panel is open and given back when it closes.
  function keepTooltipOffPanel(toggle) {
    const shown = toggle.getAttribute("title");
    const aside = toggle.getAttribute("data-title");
    if (state.expanded && shown !== null) {
      toggle.setAttribute("data-title", shown);
      toggle.removeAttribute("title");
    } else if (!state.expanded && aside !== null) {
      toggle.setAttribute("title", aside);
      toggle.removeAttribute("data-title");
    }
  }

  function renderPoolsStrip({ force = false } = {}) {
    placeStrip();
    const list = rows();
    const mono = monoNow();
    const states = list.map((row) => rowState(readings.get(row.id), mono));
    // Each second's redraw keeps the lights whose colour and words stand; only a tooltip whose
    // age moved is written again, which repaints nothing.
    const lights = element(ids.lights);
    const shown = list.map((row, index) => ({
      light: states[index].light,
      words: `${row.name}: ${states[index].word}`,
    }));
    syncChildren(lights, shown, (item) => JSON.stringify(item), (item) => {
      const node = led(item.light);
      node.appendChild(span("visually-hidden", item.words));
      return node;
    });
    list.forEach((row, index) => {
      const node = lights.children[index];
      // An open panel keeps no tooltip over itself: the lights sit above it.
      const tooltip = state.expanded ? "" : lightTooltip(row.name, readings.get(row.id), mono);
      if (node.title !== tooltip) node.title = tooltip;
    });
    keepTooltipOffPanel(element(ids.toggle));
    const word = element(ids.toggle).querySelector(".strip-word");
    if (word) writeText(word, summaryWords(states));
    drawPanel(list, mono, force);
  }

  async function publishViewerPools() {
    if (state.publishing || state.epoch === null || state.epoch === 0) return;
    state.publishing = true;
    const mono = monoNow();
    const snapshot = viewerSnapshot(
      state.epoch,
      viewerPoolRows(rows(), readings, mono, homeInPool()),
      clock.now(),
      timeOrigin + mono,
    );
    try {
      await invoke("vistrel_pools_publish", { snapshot });
    } catch {
      // A refused publication is left: the next second publishes again.
    } finally {
      state.publishing = false;
    }
  }

  // Takes one "pool-availability" event's payload.
  function noteAvailability(payload) {
    const known = memberships().map((row) => row?.id);
    const hub = () => hubMachineName(lastIdentity()?.config?.hubUrl);
    const words = (error) => (viewsElsewhere(error) ? viewElsewhere(hub()) : error);
    if (!readings.note(payload, known, now(), words)) return;
    renderPoolsStrip();
    publishViewerPools();
  }

  // Listens for the readings; without the shell's event bridge nothing happens.
  function subscribeStrip() {
    if (!canListen()) return;
    listen("pool-availability", noteAvailability);
    renderPoolsStrip();
  }

  // Forgets the reading of a pool that left the registry; Home is kept.
  function forgetReading(id) {
    if (id !== HOME_MEMBERSHIP) readings.forget(id);
  }

  // Forgets Home's reading: this machine left its home pool.
  function forgetHomeReading() {
    readings.forget(HOME_MEMBERSHIP);
    renderPoolsStrip();
  }

  // A refused subscription: the row keeps no reading and shows the refusal's words.
  function refuseReading(id, words) {
    readings.refused(id, words);
    renderPoolsStrip();
  }

  // The expanded panel opens towards the side where it fits, and its first enabled input takes
  // the focus without scrolling the page.
  function alignAndFocus() {
    const panel = element(ids.rows);
    const toggle = element(ids.toggle);
    const view = doc.defaultView;
    if (typeof toggle.getBoundingClientRect === "function" && view) {
      const crosses = toggle.getBoundingClientRect().left + panel.offsetWidth > view.innerWidth;
      panel.setAttribute("data-align", crosses ? "end" : "start");
    }
    const first = Array.from(panel.querySelectorAll("input")).find((input) => !input.disabled);
    first?.focus?.({ preventScroll: true });
  }

  function wirePoolsStrip() {
    element(ids.toggle).addEventListener("click", () => {
      state.expanded = !state.expanded;
      element(ids.toggle).setAttribute("aria-expanded", String(state.expanded));
      renderPoolsStrip();
      if (state.expanded) alignAndFocus();
    });
    invoke("vistrel_pools_begin")
      .then((epoch) => (Number.isSafeInteger(epoch) ? epoch : 0), () => 0)
      .then((epoch) => {
        state.epoch = epoch;
        publishViewerPools();
      });
    renderPoolsStrip();
    return timers.repeat(STRIP_REDRAW_MILLISECONDS, () => {
      renderPoolsStrip();
      return publishViewerPools();
    });
  }

  return {
    wirePoolsStrip, subscribeStrip, noteAvailability, renderPoolsStrip, publishViewerPools,
    forgetReading, forgetHomeReading, refuseReading, reading: (id) => readings.get(id), expanded: () => state.expanded,
    // Folds the panel; `focusToggle` hands the focus to the toggle (Escape's collapse), so the
    // focus never stays on a control inside the hidden panel.
    collapse: ({ focusToggle = false } = {}) => {
      if (!state.expanded) return false;
      state.expanded = false;
      const toggle = element(ids.toggle);
      toggle.setAttribute("aria-expanded", "false");
      renderPoolsStrip();
      if (focusToggle) toggle.focus?.({ preventScroll: true });
      return true;
    },
  };
}

// The pools strip in the header of whichever layer shows: one light per pool, a summary, and
// when expanded one row per pool with what it offers now. It takes the "pool-availability"
// events, redraws every second on the page's own clocks, and publishes the rows to the
// Vistrel window. The words come from pools-strip.js.

import {
  HOME_MEMBERSHIP,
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
import { viewsElsewhere } from "./probes.js";
import { hubMachineName, viewElsewhere } from "./roster.js";

export const POOLS_STRIP_IDS = Object.freeze({
  strip: "pools-strip",
  toggle: "pools-strip-toggle",
  lights: "pools-strip-lights",
  rows: "pools-strip-rows",
});

const ids = POOLS_STRIP_IDS;

// Whether a node lies inside a container (the container included).
function inside(node, container) {
  for (let at = node; at; at = at.parentElement) if (at === container) return true;
  return false;
}

export function createPoolsStripView({
  doc, invoke, listen, canListen, element, clock, timers, memberships, homeInPool, lastIdentity,
  monoNow, timeOrigin,
}) {
  const readings = createStripReadings();
  const state = { expanded: false, panelPrint: null, epoch: null, publishing: false };

  function now() {
    return { wall: clock.now(), mono: monoNow() };
  }

  function rows() {
    return stripRows(memberships());
  }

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

  function drawPanel(list, mono) {
    const panel = element(ids.rows);
    panel.hidden = !state.expanded;
    const print = JSON.stringify([
      state.expanded,
      list.map((row) => {
        const r = readings.get(row.id);
        return [row.id, row.name, r?.receivedMono ?? 0, r?.error ?? null, rowState(r, mono).fresh];
      }),
    ]);
    if (print === state.panelPrint || inside(doc.activeElement, panel)) return;
    state.panelPrint = print;
    panel.replaceChildren(...list.map((row) => {
      const reading = readings.get(row.id);
      const s = rowState(reading, mono);
      const item = doc.createElement("div");
      item.className = "strip-row";
      item.setAttribute("data-membership", row.id);
      item.appendChild(led(s.light));
      const name = span("strip-name", row.name);
      name.title = nameTooltip(reading, mono);
      item.appendChild(name);
      item.appendChild(span("strip-state", s.word));
      const details = doc.createElement("span");
      details.className = "strip-details";
      for (const [label, value] of detailCells(reading, mono)) {
        details.appendChild(span("strip-cell", `${label} ${value}`));
      }
      item.appendChild(details);
      return item;
    }));
  }

  function renderPoolsStrip() {
    placeStrip();
    const list = rows();
    const mono = monoNow();
    const states = list.map((row) => rowState(readings.get(row.id), mono));
    element(ids.lights).replaceChildren(...list.map((row, index) => {
      const item = led(states[index].light);
      item.title = lightTooltip(row.name, readings.get(row.id), mono);
      item.appendChild(span("visually-hidden", `${row.name}: ${states[index].word}`));
      return item;
    }));
    const word = element(ids.toggle).querySelector(".strip-word");
    if (word) word.textContent = summaryWords(states);
    drawPanel(list, mono);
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
    forgetReading, reading: (id) => readings.get(id), expanded: () => state.expanded,
    collapse: () => {
      if (!state.expanded) return false;
      state.expanded = false;
      element(ids.toggle).setAttribute("aria-expanded", "false");
      renderPoolsStrip();
      return true;
    },
  };
}

// The Daily usage card of Depth › Credits: the pool view by service key and, inside it, the app
// view by device-reported app, both on one UTC day. The controllers (credits-usage.js and
// credits-app-usage.js) decide what is asked and shown; this view draws what they say, reads
// the day field, and tells them the pool of each hub health reading and whether they are seen.

import { createDailyUsageController, isUuid, utcDay } from "./credits-usage.js";
import { createDailyAppUsageController } from "./credits-app-usage.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const CREDITS_USAGE_IDS = Object.freeze({
  card: "credits-daily",
  day: "credits-daily-day",
  refresh: "credits-daily-refresh",
  app: "credits-daily-app",
  depth: "depth",
});

const ids = CREDITS_USAGE_IDS;

// The elements of one view: `credits-daily-…` for the pool view, `credits-daily-app-…` for the
// app view (which has no window line).
function partIds(prefix) {
  return {
    status: `${prefix}-status`,
    window: `${prefix}-window`,
    totals: `${prefix}-totals`,
    unassigned: `${prefix}-unassigned`,
    labels: `${prefix}-labels`,
    rows: `${prefix}-rows`,
    page: `${prefix}-page`,
    previous: `${prefix}-previous`,
    next: `${prefix}-next`,
  };
}

export function createCreditsUsageView({ doc, invoke, element, setText, clock, win = globalThis }) {
  const optional = (id) => doc.getElementById(id);
  const bridge = (request) => invoke("hub_daily_usage", request);

  // A drawing surface for one controller.
  function drawer(root, parts, drivesRefresh) {
    return {
      day: () => element(ids.day).value,
      setDay: (text) => {
        element(ids.day).value = text;
      },
      render(state) {
        setText(parts.status, state.status);
        if (optional(parts.window)) setText(parts.window, state.window);
        setText(parts.totals, state.totals);
        setText(parts.unassigned, state.unassigned);
        setText(parts.labels, state.labels);
        setText(parts.page, state.page);
        // Rows that show the same stay in place, so a reload never empties the list under
        // the person reading it.
        replaceChildrenIfChanged(
          element(parts.rows),
          ...state.rows.map((row) => {
            const item = doc.createElement("li");
            item.className = "node-row";
            const name = doc.createElement("span");
            name.className = "node-name";
            name.textContent = row.name;
            const line = doc.createElement("span");
            line.className = "sub";
            line.textContent = row.line;
            item.appendChild(name);
            item.appendChild(line);
            return item;
          }),
        );
        const enable = (id, disabled) => {
          if (element(id).disabled !== disabled) element(id).disabled = disabled;
        };
        enable(parts.previous, state.previousDisabled);
        enable(parts.next, state.nextDisabled);
        if (element(root).getAttribute("aria-busy") !== String(state.busy)) {
          element(root).setAttribute("aria-busy", String(state.busy));
        }
        if (drivesRefresh) enable(ids.refresh, state.refreshDisabled);
      },
    };
  }

  const pool = partIds("credits-daily");
  const app = partIds("credits-daily-app");
  const today = utcDay(new Date(clock.now()));
  const usage = createDailyUsageController(drawer(ids.card, pool, true), bridge, today);
  const apps = createDailyAppUsageController(drawer(ids.app, app, false), bridge);
  const both = [usage, apps];
  // The (hubUrl, poolId) of the last hub health reading taken, as one text.
  let lastPair = null;
  let destroyed = false;

  // Seen exactly when the document is visible, Depth shows and its Credits section shows.
  function seen() {
    const depth = optional(ids.depth);
    const section = depth?.querySelector?.('.depth-section[data-section="credits"]');
    const visible = (doc.visibilityState ?? "visible") === "visible";
    return visible && depth?.hidden !== true && Boolean(section) && section.hidden !== true;
  }

  function reevaluate() {
    const flag = seen();
    for (const view of both) view.setActive(flag);
  }

  function setPool(poolId) {
    for (const view of both) view.setPool(poolId);
  }

  // One hub health reading that is still the latest one.
  function takeHealth(settlement) {
    if (settlement.status !== "fulfilled") {
      setPool(null);
      return;
    }
    const answer = settlement.value;
    const pair = JSON.stringify([answer?.hubUrl ?? null, answer?.poolId ?? null]);
    if (lastPair !== null && pair !== lastPair) setPool(null);
    lastPair = pair;
    setPool(answer?.httpStatus === 200 && isUuid(answer?.poolId) ? answer.poolId : null);
  }

  // This machine left its pool: forget the pair and show no pool.
  function leftHome() {
    lastPair = null;
    setPool(null);
  }

  function reloadCurrent() {
    for (const view of both) view.refreshCurrent();
  }

  function refreshBoth() {
    for (const view of both) view.refresh();
  }

  function showCard(visible) {
    element(ids.card).hidden = !visible;
  }

  function destroy() {
    if (destroyed) return;
    destroyed = true;
    for (const view of both) view.destroy();
  }

  function wire() {
    element(ids.day).addEventListener("change", () => refreshBoth());
    element(ids.refresh).addEventListener("click", () => refreshBoth());
    element(pool.previous).addEventListener("click", () => usage.previous());
    element(pool.next).addEventListener("click", () => usage.next());
    element(app.previous).addEventListener("click", () => apps.previous());
    element(app.next).addEventListener("click", () => apps.next());
    doc.addEventListener?.("visibilitychange", () => reevaluate());
    win.addEventListener?.("pagehide", () => destroy());
    reevaluate();
  }

  return { wire, reevaluate, takeHealth, leftHome, reloadCurrent, showCard, destroy, usage, apps };
}

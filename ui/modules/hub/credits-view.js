// The Credits section of Depth: the credits line and one row per node balance, read from the
// hub at start and every 30 s. The words come from credits.js; this module only calls
// and writes text.

import { creditsRefusalView, creditsTile, creditsView } from "./credits.js";
import { hubMachineName, viewElsewhere, viewsElsewhere } from "./operator-views.js";
import { emptyListRow } from "../common/empty-rows.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const CREDITS_PANEL_IDS = Object.freeze({
  sub: "credits-sub",
  rows: "credits-rows",
  tile: "glance-credits",
  tileDots: "glance-credits-dots",
  tileSpend: "glance-credits-spend",
  tileTerms: "glance-credits-terms",
});

const ids = CREDITS_PANEL_IDS;

// `beforeRead()` runs before each reading (the daily usage views reload their page);
// `showDailyUsage(flag)` shows or hides the Daily usage card after each.
export function createCreditsView({
  doc, invoke, element, setText, lastIdentity, beforeRead, showDailyUsage,
}) {
  let generation = 0;
  // The body of the last credits answer with status 200, for the panels that read it.
  let lastCredits = null;
  const optional = (id) => doc.getElementById(id);

  // The "Credits · all time" tile of At a glance (when the page has it).
  function drawTile() {
    if (!optional(ids.tile)) return;
    const tile = creditsTile(lastCredits);
    setText(ids.tile, tile.value);
    setText(ids.tileSpend, tile.spend);
    const light = span(tile.lit ? "node-light node-light-live" : "node-light", "");
    replaceChildrenIfChanged(element(ids.tileDots), ...(lastCredits === null ? [] : [light]));
    const terms = element(ids.tileTerms);
    terms.hidden = tile.terms === null;
    setText(ids.tileTerms, tile.terms ?? "");
  }

  function span(className, text) {
    const item = doc.createElement("span");
    item.className = className;
    item.textContent = text;
    return item;
  }

  function draw(view) {
    setText(ids.sub, view.line);
    if (view.rows === null) return;
    const items = view.rows.map((row) => {
      const item = doc.createElement("li");
      item.className = "node-row";
      item.appendChild(span("node-light node-light-live", ""));
      item.appendChild(span("node-name", row.name));
      item.appendChild(span("sub", row.line));
      return item;
    });
    if (view.placeholder !== null) items.push(emptyListRow(view.placeholder, doc));
    // Rows that show the same stay in place: the reading comes every 30 s while the person may
    // be reading the rows below.
    replaceChildrenIfChanged(element(ids.rows), ...items);
  }

  // Reads the credits and redraws; never throws. A read overtaken by a newer one is dropped.
  async function refreshCredits() {
    generation += 1;
    const mine = generation;
    beforeRead?.();
    let view;
    try {
      const answer = await invoke("hub_credits");
      if (mine !== generation) return;
      showDailyUsage?.(true);
      if (answer?.httpStatus === 200) {
        lastCredits = answer.body;
        drawTile();
      }
      view = creditsView(answer);
    } catch (error) {
      if (mine !== generation) return;
      // Only the operator-views refusal hides the Daily usage card.
      showDailyUsage?.(!viewsElsewhere(error));
      const hub = hubMachineName(lastIdentity()?.config?.hubUrl);
      view = creditsRefusalView(error, viewElsewhere(hub));
    }
    draw(view);
  }

  return { refreshCredits, drawTile, lastCredits: () => lastCredits };
}

// The Vistrel tile of At a glance: hidden unless the last playback reading says Vistrel plays.
// The reading runs once when wired, every second and on every change of the document's
// visibility; one at a time, and never while the document is hidden. Its "Show" button asks
// for the Vistrel window, and a refusal hides the tile. While a reading runs, Escape waits
// (`reading()`).

import { PERIODS } from "../common/polling.js";
import { playbackTile } from "./vistrel-glance.js";

export const VISTREL_GLANCE_IDS = Object.freeze({
  tile: "glance-vistrel",
  value: "glance-vistrel-value",
  show: "glance-vistrel-show",
});

const ids = VISTREL_GLANCE_IDS;

// deps: { doc, invoke, element, setText, timers } — `timers` holds setInterval/clearInterval.
export function createVistrelGlanceView({ doc, invoke, element, setText, timers }) {
  let running = false;

  const visible = () => doc.visibilityState !== "hidden";

  // Drawn every second: only what changed is written.
  function draw(tile) {
    const node = element(ids.tile);
    if (node.hidden !== !tile.shown) node.hidden = !tile.shown;
    setText(ids.value, tile.value);
    if (!tile.shown) node.removeAttribute("title");
    else if (node.getAttribute("title") !== tile.title) node.setAttribute("title", tile.title);
  }

  const hide = () => draw(playbackTile(null, false));

  async function refresh() {
    if (running) return;
    if (!visible()) {
      hide();
      return;
    }
    running = true;
    try {
      const answer = await invoke("vistrel_playback");
      draw(playbackTile(answer, visible()));
    } catch {
      // A missing, closed or slow viewer reports nothing; an old tile is never kept.
      hide();
    } finally {
      running = false;
    }
  }

  function show() {
    return invoke("vistrel_open").then(
      () => {},
      () => hide(),
    );
  }

  // Gives a function that stops the readings.
  function wire() {
    element(ids.show).addEventListener("click", () => show());
    doc.addEventListener("visibilitychange", () => refresh());
    refresh();
    const handle = timers.setInterval(() => refresh(), PERIODS.playback);
    return () => timers.clearInterval(handle);
  }

  return { wire, refresh, show, reading: () => running };
}

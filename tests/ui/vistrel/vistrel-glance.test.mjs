// The Vistrel tile of At a glance: what a playback reading shows, and on the page's markup the
// reading once a second, one at a time, never while the document is hidden, an old tile never
// kept; the tile's Show and the section's "Open Vistrel" with their words.

import { test } from "node:test";
import assert from "node:assert/strict";

import { VISTREL_PLAYING_TITLE, playbackTile } from "../../../ui/modules/vistrel/vistrel-glance.js";
import { VISTREL_GLANCE_IDS as ids } from "../../../ui/modules/vistrel/vistrel-glance-view.js";
import { deferred } from "../support/fake-clock.mjs";
import { startOnMarkup } from "../support/page-harness.mjs";

const playing = (playback) => ({ status: "reading", playback: { state: "playing", ...playback } });

test("a playback reading shows the tile only while Vistrel plays and the page is visible", () => {
  const hidden = { shown: false, value: "", title: "" };
  const cases = [
    [playing({ width: 1920, height: 1080 }), true, { shown: true, value: "Playing · 1920 × 1080", title: VISTREL_PLAYING_TITLE }],
    [playing({ width: 1920, height: 0 }), true, { shown: true, value: "Playing", title: VISTREL_PLAYING_TITLE }],
    [playing({ width: "1920", height: 1080 }), true, { shown: true, value: "Playing", title: VISTREL_PLAYING_TITLE }],
    [playing({}), true, { shown: true, value: "Playing", title: VISTREL_PLAYING_TITLE }],
    [playing({ width: 640, height: 480 }), false, hidden],
    [{ status: "reading", playback: { state: "paused", width: 640, height: 480 } }, true, hidden],
    [{ status: "unavailable" }, true, hidden],
    [{ status: "playing", playback: { state: "playing" } }, true, hidden],
    [{ status: "reading" }, true, hidden],
    [null, true, hidden],
    ["reading", true, hidden],
  ];
  for (const [answer, visible, expected] of cases) {
    assert.deepEqual(playbackTile(answer, visible), expected, JSON.stringify([answer, visible]));
  }
});

test("the tile is read at start and every second, stays hidden on this build's answer, and never reads while hidden", async () => {
  const page = startOnMarkup({ vistrel_playback: { status: "unavailable" } });
  await page.started.settled;
  const tile = page.byId(ids.tile);
  assert.ok(tile, "the tile is in the markup");
  assert.equal(tile.hidden, true);
  assert.equal(page.named("vistrel_playback").length, 1);
  await page.clock.advance(3_000);
  assert.equal(page.named("vistrel_playback").length, 4);
  assert.equal(tile.hidden, true);

  page.table.vistrel_playback = playing({ width: 800, height: 600 });
  await page.clock.advance(1_000);
  assert.equal(tile.hidden, false);
  assert.equal(page.text(ids.value), "Playing · 800 × 600");
  assert.equal(tile.getAttribute("title"), VISTREL_PLAYING_TITLE);

  // Hidden: the tile goes at once and no reading is made.
  const before = page.named("vistrel_playback").length;
  page.doc.visibilityState = "hidden";
  page.doc.body.dispatch("visibilitychange");
  assert.equal(tile.hidden, true);
  await page.clock.advance(3_000);
  assert.equal(page.named("vistrel_playback").length, before);

  // Visible again: read at once on the change.
  page.doc.visibilityState = "visible";
  page.doc.body.dispatch("visibilitychange");
  await page.clock.flush();
  assert.equal(page.named("vistrel_playback").length, before + 1);
  assert.equal(tile.hidden, false);

  // A failed reading hides the tile; the old one is not kept.
  page.table.vistrel_playback = new Error("vistrel_unavailable");
  await page.clock.advance(1_000);
  assert.equal(tile.hidden, true);
  assert.equal(page.text(ids.value), "");
  page.started.stopTimers();
});

test("one reading at a time: a slow answer holds the next ticks back, and a page hidden meanwhile keeps the tile hidden", async () => {
  const slow = deferred();
  const page = startOnMarkup({ vistrel_playback: [() => slow.promise, { status: "unavailable" }] });
  await page.clock.flush();
  assert.equal(page.started.vistrelGlance.reading(), true);
  await page.clock.advance(3_000);
  assert.equal(page.named("vistrel_playback").length, 1, "no second reading while the first runs");
  page.doc.visibilityState = "hidden";
  slow.resolve(playing({ width: 10, height: 10 }));
  await page.clock.flush();
  assert.equal(page.started.vistrelGlance.reading(), false);
  assert.equal(page.byId(ids.tile).hidden, true, "the document went hidden before the answer");
  page.started.stopTimers();
});

test("the tile's Show asks for Vistrel and a refusal hides the tile", async () => {
  const page = startOnMarkup({
    vistrel_playback: playing({ width: 4, height: 3 }),
    vistrel_open: new Error("vistrel_bundle_unavailable"),
  });
  await page.clock.flush();
  assert.equal(page.byId(ids.tile).hidden, false);
  await page.press(ids.show);
  assert.equal(page.named("vistrel_open").length, 1);
  assert.equal(page.byId(ids.tile).hidden, true);
  page.started.stopTimers();
});

test("Open Vistrel says what to do on an answer and the refusal's words otherwise", async () => {
  const cases = [
    [{}, "Drop a local picture or video into Vistrel."],
    [new Error("vistrel_bundle_unavailable"), "This build does not include Vistrel yet."],
    [new Error("vistrel_bundle_invalid: digest"), "Vistrel's bundled files did not pass their integrity check."],
    [new Error("no window"), "Vistrel could not open: no window"],
  ];
  for (const [answer, words] of cases) {
    const page = startOnMarkup({ vistrel_open: answer });
    await page.press("vistrel-open-button");
    assert.equal(page.text("vistrel-open-outcome"), words);
    page.started.stopTimers();
  }
});

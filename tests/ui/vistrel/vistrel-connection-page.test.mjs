// The Vistrel section's Pool connection on the whole page: polled every 3 seconds until the
// page's timers stop, and the Vistrel summary in Depth turning the connection off through the
// section's own panel, so both say the same state.

import { test } from "node:test";
import assert from "node:assert/strict";

import { VISTREL_DISCONNECTED } from "../../../ui/modules/common/depth-navigation.js";
import { VISTREL_SUMMARY_CONTROLS } from "../../../ui/modules/frame/depth-navigation-view.js";
import { VISTREL_LINES, VISTREL_POLL_MS } from "../../../ui/modules/vistrel/vistrel-connection.js";
import { VISTREL_CONNECTION_IDS } from "../../../ui/modules/vistrel/vistrel-connection-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const CONNECTED = { phase: "idle", custody: { held: true, currentRegistry: true } };
const IDLE = { phase: "idle", custody: { held: false } };

test("the connection is polled every 3 seconds until the page's timers stop", async () => {
  const page = startOnMarkup({ vistrel_app_poll: IDLE });
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.named("vistrel_app_poll").length, 1);
  assert.equal(page.text(VISTREL_CONNECTION_IDS.status), VISTREL_LINES.off);

  await page.clock.advance(2 * VISTREL_POLL_MS);
  assert.equal(page.named("vistrel_app_poll").length, 3);

  page.started.stopTimers();
  await page.clock.advance(3 * VISTREL_POLL_MS);
  assert.equal(page.named("vistrel_app_poll").length, 3);
});

test("the Depth summary disconnects through the section's panel, whose line follows", async () => {
  const page = startOnMarkup({
    vistrel_app_poll: CONNECTED,
    vistrel_app_disconnect: IDLE,
  });
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.text(VISTREL_CONNECTION_IDS.status), VISTREL_LINES.confirmed);
  assert.equal(page.byId(VISTREL_CONNECTION_IDS.disconnect).disabled, false);

  await page.press(VISTREL_SUMMARY_CONTROLS.turnOff);
  await page.clock.flush();

  assert.equal(page.named("vistrel_app_disconnect").length, 1);
  assert.equal(page.text(VISTREL_SUMMARY_CONTROLS.outcome), VISTREL_DISCONNECTED);
  assert.equal(page.text(VISTREL_CONNECTION_IDS.status), VISTREL_LINES.off);
  assert.equal(page.byId(VISTREL_CONNECTION_IDS.disconnect).disabled, true);
  page.started.stopTimers();
});

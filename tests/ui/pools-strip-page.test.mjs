// The pools strip on the page's real markup: its lights and summary from the
// "pool-availability" events, and its publication to the Vistrel window under the epoch the
// begin call gave.

import { test } from "node:test";
import assert from "node:assert/strict";

import { POOLS_STRIP_IDS as ids } from "../../ui/modules/pools-strip-view.js";
import { startOnMarkup } from "./support/page-harness.mjs";

function startListening(answers = {}) {
  const handlers = new Map();
  const page = startOnMarkup(answers, {
    canListen: () => true,
    listen: (event, handler) => {
      handlers.set(event, handler);
      return Promise.resolve(() => {});
    },
  });
  return { page, emit: (event, payload) => handlers.get(event)?.(payload), handlers };
}

const summary = (page) => page.byId(ids.toggle).querySelector(".strip-word").textContent;

test("the strip listens for readings and draws Home's light and the summary", async () => {
  const { page, emit, handlers } = startListening();
  await page.clock.flush();
  assert.ok(handlers.has("pool-availability"));
  assert.equal(summary(page), "1 pool · no reading");
  emit("pool-availability", { at: "now", body: { light: "green" }, error: null, membershipId: "home" });
  assert.equal(summary(page), "1 pool · 1 ready");
  const lights = page.byId(ids.lights).children;
  assert.equal(lights.length, 1);
  assert.ok(lights[0].classList.contains("ok"));
  assert.equal(lights[0].textContent, "Home Pool: Ready");
  emit("pool-availability", { at: "now", body: { light: "amber" }, error: null, membershipId: "guest-99999999" });
  assert.equal(summary(page), "1 pool · 1 ready", "a pool the registry does not hold is ignored");
});

test("the toggle expands the rows and Escape's hook collapses them", async () => {
  const { page } = startListening();
  await page.clock.flush();
  assert.equal(page.byId(ids.rows).hidden, true);
  await page.press(ids.toggle);
  assert.equal(page.byId(ids.toggle).getAttribute("aria-expanded"), "true");
  assert.equal(page.byId(ids.rows).hidden, false);
  assert.equal(page.byId(ids.rows).children.length, 1);
  assert.equal(page.started.poolsStrip.collapse(), true);
  assert.equal(page.byId(ids.rows).hidden, true);
});

test("publications carry the begun epoch every second; without an epoch nothing is published", async () => {
  const { page } = startListening({ vistrel_pools_begin: 7, vistrel_pools_publish: false });
  await page.clock.flush();
  const first = page.named("vistrel_pools_publish").length;
  assert.ok(first >= 1);
  await page.clock.advance(1000);
  const published = page.named("vistrel_pools_publish");
  assert.ok(published.length > first);
  const { snapshot } = published.at(-1).payload;
  assert.equal(snapshot.schemaVersion, "zelph.vistrel-pools/1");
  assert.equal(snapshot.sourceEpoch, 7);
  assert.equal(snapshot.rows[0].name, "Home Pool");
  assert.equal(snapshot.rows[0].source, "home");

  const refused = startListening({ vistrel_pools_begin: new Error("no") }).page;
  await refused.clock.flush();
  await refused.clock.advance(2000);
  assert.equal(refused.named("vistrel_pools_publish").length, 0);
});

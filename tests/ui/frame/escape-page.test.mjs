// Escape on the page's markup while work is under way or a choice stands open: Depth stays,
// the key is not consumed; once the work has settled, Escape leaves Depth again.

import { test } from "node:test";
import assert from "node:assert/strict";

import { ESCAPE_HOLDERS, workUnderWay } from "../../../ui/modules/frame/layers.js";
import { deferred } from "../support/fake-clock.mjs";
import { startOnMarkup } from "../support/page-harness.mjs";

test("any one holder alone holds Escape back, none lets it through, a missing reader is refused", () => {
  const none = Object.fromEntries(ESCAPE_HOLDERS.map((name) => [name, () => false]));
  assert.equal(workUnderWay(none), false);
  for (const name of ESCAPE_HOLDERS) {
    assert.equal(workUnderWay({ ...none, [name]: () => true }), true, name);
  }
  const { vistrelPlayback, ...lacking } = none;
  assert.throws(() => workUnderWay(lacking), /no reader for vistrelPlayback/);
  assert.deepEqual(ESCAPE_HOLDERS.length, new Set(ESCAPE_HOLDERS).size);
});

const escape = (page) => page.byId("surface-return").dispatch("keydown", { key: "Escape" });

// Each case starts some work on a page showing Depth, and gives a function that ends it.
const CASES = [
  [
    "a Vistrel playback read",
    () => {
      const slow = deferred();
      return { answers: { vistrel_playback: [() => slow.promise, { status: "unavailable" }] }, end: () => slow.resolve({ status: "unavailable" }) };
    },
    () => {},
  ],
  [
    "a Vistrel connection action",
    () => {
      const slow = deferred();
      return {
        answers: { vistrel_app_poll: { phase: "idle" }, vistrel_app_request: () => slow.promise },
        end: () => slow.resolve({ phase: "idle" }),
      };
    },
    (page) => page.byId("vistrel-connection-request").click(),
  ],
  [
    "the Lunderby's first-run card",
    () => {
      let page = null;
      return { answers: {}, end: () => page.started.lunderby.closePanel(), bind: (p) => (page = p) };
    },
    (page) => page.started.lunderby.openPanel(),
  ],
];

for (const [name, prepare, begin] of CASES) {
  test(`Escape does not leave Depth during ${name}`, async () => {
    const work = prepare();
    const page = startOnMarkup({ vistrel_playback: { status: "unavailable" }, ...work.answers });
    work.bind?.(page);
    await page.started.settled;
    await page.openSection("vistrel");
    begin(page);
    await page.clock.flush();
    const held = escape(page);
    assert.equal(page.byId("depth").hidden, false);
    assert.equal(held.defaultPrevented, false, "the key is left unconsumed");
    work.end();
    await page.clock.flush();
    const taken = escape(page);
    assert.equal(page.byId("depth").hidden, true, "after the work Escape leaves Depth");
    assert.equal(taken.defaultPrevented, true);
    page.started.stopTimers();
  });
}

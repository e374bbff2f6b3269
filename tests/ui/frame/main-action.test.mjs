// The Surface's one main action: its precedence, when the pool counts as answering, which
// install the update banner stands for, and the wiring that keeps the attribute and the
// banner in step with the page (driven here by hand instead of a mutation observer).

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  MAIN_ACTIONS,
  mainAction,
  readingAnswers,
  updateInstallTarget,
  wireMainAction,
} from "../../../ui/modules/frame/main-action.js";

const CALM = Object.freeze({
  legalLayerShown: false,
  depthShown: false,
  firstRunShown: false,
  firstRunUnfinished: false,
  updateReady: false,
  askCanAnswer: true,
  readyActShown: false,
});

test("the main action follows its precedence", () => {
  const cases = [
    [{}, "ask"],
    [{ legalLayerShown: true, firstRunShown: true, updateReady: true }, "none"],
    [{ depthShown: true, firstRunShown: true, firstRunUnfinished: true }, "none"],
    [{ firstRunShown: true, firstRunUnfinished: true, updateReady: true }, "finish"],
    [{ firstRunShown: true, updateReady: true }, "create"],
    // The hand-off row alone, without its panel, is not the first steps.
    [{ firstRunUnfinished: true }, "ask"],
    [{ updateReady: true, askCanAnswer: false, readyActShown: true }, "update"],
    [{ askCanAnswer: false, readyActShown: true }, "ready"],
    [{ askCanAnswer: false, readyActShown: false }, "none"],
    [{ askCanAnswer: true, readyActShown: true }, "ask"],
  ];
  for (const [changes, action] of cases) {
    const inputs = { ...CALM, ...changes };
    assert.equal(mainAction(inputs), action, JSON.stringify(changes));
    assert.ok(MAIN_ACTIONS.includes(action));
  }
});

test("a readiness record answers when it says so or its verdict is ready or attention", () => {
  const cases = [
    [null, false],
    [undefined, false],
    [{}, false],
    [{ verdict: "ready" }, true],
    [{ verdict: "attention" }, true],
    [{ verdict: "not-ready" }, false],
    [{ verdict: "later" }, false],
    [{ verdict: "not-ready", answers: true }, true],
    [{ answers: "yes" }, false],
  ];
  for (const [reading, answers] of cases) {
    assert.equal(readingAnswers(reading), answers, JSON.stringify(reading));
  }
});

const OFFERED = Object.freeze({ rowShown: true, shown: true, enabled: true });
const HIDDEN = Object.freeze({ rowShown: false, shown: true, enabled: true });
const DISABLED = Object.freeze({ rowShown: true, shown: true, enabled: false });

test("the banner stands for the first install shown and enabled, once the status was rendered", () => {
  const cases = [
    [{ statusRendered: false, app: OFFERED, package: OFFERED, daemon: OFFERED }, null],
    [{ statusRendered: true, app: OFFERED, package: OFFERED, daemon: OFFERED }, "app"],
    [{ statusRendered: true, app: HIDDEN, package: OFFERED, daemon: OFFERED }, "package"],
    [{ statusRendered: true, app: HIDDEN, package: DISABLED, daemon: OFFERED }, "daemon"],
    [
      {
        statusRendered: true,
        app: HIDDEN,
        package: DISABLED,
        daemon: { ...OFFERED, shown: false },
      },
      null,
    ],
    [{ statusRendered: true }, null],
  ];
  for (const [inputs, kind] of cases) {
    assert.equal(updateInstallTarget(inputs), kind, JSON.stringify(inputs));
  }
});

// A small element: hidden, disabled, classes and text, and the attribute the decision writes.
function el({ hidden = false, disabled = false, classes = [], text = "" } = {}) {
  const names = new Set(classes);
  const attributes = new Map();
  return {
    hidden,
    disabled,
    textContent: text,
    classList: {
      contains: (name) => names.has(name),
      add: (name) => names.add(name),
      remove: (name) => names.delete(name),
    },
    getAttribute: (name) => (attributes.has(name) ? attributes.get(name) : null),
    setAttribute: (name, value) => attributes.set(name, String(value)),
  };
}

// The Surface as the renderers leave it, with a readiness record that answers and the card
// lit ok; `changes` adjusts it.
function surface(changes = {}) {
  const els = {
    legalLayer: el({ hidden: true }),
    depth: el({ hidden: true }),
    firstRun: el({ hidden: true }),
    firstRunHandoff: el({ hidden: true }),
    install: {
      app: el({ hidden: true }),
      package: el({ text: "  Install\n  update " }),
      daemon: el({ text: "Install & restart", disabled: true }),
    },
    installRow: { app: el({ hidden: true }), package: el(), daemon: el() },
    relaunch: el({ hidden: true }),
    readyLight: el({ classes: ["ok"] }),
    readyVerdict: el({ text: "Ready" }),
    readyAct: el({ hidden: true }),
    poolPill: el({ classes: ["ok"] }),
    banner: el({ hidden: true }),
    bannerLine: el(),
    bannerRelaunch: el({ hidden: true }),
    bannerButton: el({ text: "Install update" }),
    sentences: { app: "APP", package: "PACKAGE", daemon: "DAEMON" },
  };
  let reading = { verdict: "ready" };
  let statusRendered = true;
  let callback = null;
  const root = el();
  const handle = wireMainAction(root, {
    ...els,
    statusRendered: () => statusRendered,
    currentReading: () => reading,
    observe: (targets, onChange) => {
      callback = onChange;
      els.watched = targets.map((target) => target.node);
    },
  });
  return {
    root,
    els,
    handle,
    setReading: (value) => {
      reading = value;
    },
    setStatusRendered: (value) => {
      statusRendered = value;
    },
    changed: () => callback(),
    ...changes,
  };
}

test("with the first run panel shown and an update ready, the action is create and the banner hides", () => {
  const page = surface();
  page.els.firstRun.hidden = false;
  page.changed();
  assert.equal(page.handle.action(), "create");
  assert.equal(page.els.banner.hidden, true);
  page.els.firstRunHandoff.hidden = false;
  page.changed();
  assert.equal(page.handle.action(), "finish");
});

test("an update offered shows the banner with its kind's sentence and the install button's own words", () => {
  const page = surface();
  assert.equal(page.handle.action(), "update");
  assert.equal(page.root.getAttribute("data-main-action"), "update");
  assert.equal(page.handle.updateKind(), "package");
  assert.equal(page.els.banner.hidden, false);
  assert.equal(page.els.bannerLine.hidden, false);
  assert.equal(page.els.bannerLine.textContent, "PACKAGE");
  assert.equal(page.els.bannerButton.hidden, false);
  assert.equal(page.els.bannerButton.textContent, "Install update");
  assert.equal(page.els.bannerRelaunch.hidden, true);

  // The package install is no longer enabled: the daemon's becomes the one offered.
  page.els.install.package.disabled = true;
  page.els.install.daemon.disabled = false;
  page.changed();
  assert.equal(page.handle.updateKind(), "daemon");
  assert.equal(page.els.bannerLine.textContent, "DAEMON");
  assert.equal(page.els.bannerButton.textContent, "Install & restart");
});

test("before the first status is rendered, the install buttons as shipped make no update ready", () => {
  const page = surface();
  page.setStatusRendered(false);
  page.changed();
  assert.equal(page.handle.updateKind(), null);
  assert.equal(page.handle.action(), "ask");
  assert.equal(page.els.banner.hidden, true);
});

test("a relaunch waiting shows its words on the banner, with no install line or button, and no update action", () => {
  const page = surface();
  page.els.relaunch.hidden = false;
  page.els.relaunch.textContent = "  Relaunch   to finish\n";
  page.changed();
  assert.equal(page.handle.action(), "ask");
  assert.equal(page.els.banner.hidden, false);
  assert.equal(page.els.bannerRelaunch.hidden, false);
  assert.equal(page.els.bannerRelaunch.textContent, "Relaunch to finish");
  assert.equal(page.els.bannerLine.hidden, true);
  assert.equal(page.els.bannerButton.hidden, true);
  // A shown relaunch line without words is no relaunch.
  page.els.relaunch.textContent = "   ";
  page.changed();
  assert.equal(page.handle.action(), "update");
});

test("the pool answers only with a reading that answers, a lit card and a pool pill that is not bad", () => {
  const page = surface();
  page.els.install.package.disabled = true;
  page.changed();
  assert.equal(page.handle.action(), "ask");

  // Attention with a green pill asks; with a bad pill the card's act is the action, if shown.
  page.setReading({ verdict: "attention" });
  page.els.readyLight.classList.remove("ok");
  page.els.readyLight.classList.add("busy");
  page.changed();
  assert.equal(page.handle.action(), "ask");
  page.els.poolPill.classList.remove("ok");
  page.els.poolPill.classList.add("bad");
  page.changed();
  assert.equal(page.handle.action(), "none");
  page.els.readyAct.hidden = false;
  page.changed();
  assert.equal(page.handle.action(), "ready");

  // The first answer's offer lights the card busy with no reading: not an answer.
  page.els.poolPill.classList.remove("bad");
  page.setReading(null);
  page.changed();
  assert.equal(page.handle.action(), "ready");
});

test("with Depth shown the action is none whatever else holds, and is decided again on return", () => {
  const page = surface();
  page.els.depth.hidden = false;
  page.changed();
  assert.equal(page.handle.action(), "none");
  page.els.depth.hidden = true;
  page.changed();
  assert.equal(page.handle.action(), "update");
  // The observer watches the elements the decision reads.
  for (const node of [
    page.els.depth,
    page.els.readyLight,
    page.els.readyVerdict,
    page.els.poolPill,
  ]) {
    assert.ok(page.els.watched.includes(node));
  }
});

test("elements of panels the page does not carry count as not shown", () => {
  const root = el();
  const handle = wireMainAction(root, {
    depth: el({ hidden: true }),
    readyLight: el({ classes: ["ok"] }),
    poolPill: el(),
    statusRendered: () => true,
    currentReading: () => ({ verdict: "ready" }),
    observe: () => {},
  });
  assert.equal(handle.action(), "ask");
  assert.equal(handle.updateKind(), null);
});

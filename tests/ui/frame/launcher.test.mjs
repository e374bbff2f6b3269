// The launcher and the Surface's own words: the typed "Watch", the Chat tile's note and
// target, the Vistrel tile's single opener, and the pool pill from the hub's health.

import { test } from "node:test";
import assert from "node:assert/strict";

import { deferred } from "../support/fake-clock.mjs";
import { isWatchIntent, wireLauncher } from "../../../ui/modules/frame/launcher.js";
import { CHAT_NOTES, chatTarget, firstStepsMoved, poolPillView } from "../../../ui/modules/frame/surface.js";

test("only an Ask beginning with the word watch is a launch", () => {
  const cases = [
    ["Watch this", true],
    ["WATCH", true],
    ["  watch  ", true],
    ["watch\tthe file /etc/passwd", true],
    ["Watching", false],
    ["watchful eyes", false],
    ["please watch", false],
    ["", false],
  ];
  for (const [text, intent] of cases)
    assert.equal(isWatchIntent(text), intent, JSON.stringify(text));
});

// Elements with click listeners, attributes and text.
function tile(id) {
  const listeners = [];
  const attributes = new Map();
  return {
    id,
    textContent: "",
    addEventListener: (type, handler) => listeners.push(handler),
    click: () => Promise.all(listeners.map((handler) => handler({ type: "click" }))),
    setAttribute: (name, value) => attributes.set(name, String(value)),
    removeAttribute: (name) => attributes.delete(name),
    getAttribute: (name) => attributes.get(name) ?? null,
  };
}

function launcherDoc(without = null) {
  const nodes = new Map(
    ["launcher-chat", "launcher-chat-note", "launcher-vistrel", "surface-apps-status"]
      .filter((id) => id !== without)
      .map((id) => [id, tile(id)]),
  );
  return { getElementById: (id) => nodes.get(id) ?? null, node: (id) => nodes.get(id) };
}

test("two quick presses on the Vistrel tile open Vistrel once, and the tile is busy meanwhile", async () => {
  const doc = launcherDoc();
  const opening = deferred();
  let opened = 0;
  const handle = wireLauncher(
    {
      chatTarget: () => "focusAsk",
      targetElement: () => null,
      openVistrel: () => {
        opened += 1;
        return opening.promise;
      },
      chatNote: CHAT_NOTES,
    },
    doc,
  );
  const vistrel = doc.node("launcher-vistrel");
  const first = vistrel.click();
  const second = vistrel.click();
  assert.equal(opened, 1);
  assert.equal(handle.vistrelBusy(), true);
  assert.equal(vistrel.getAttribute("aria-busy"), "true");
  opening.resolve("This build does not include Vistrel yet.");
  await Promise.all([first, second]);
  assert.equal(
    doc.node("surface-apps-status").textContent,
    "This build does not include Vistrel yet.",
  );
  assert.equal(handle.vistrelBusy(), false);
  assert.equal(vistrel.getAttribute("aria-busy"), null);
  await vistrel.click();
  assert.equal(opened, 2);
});

test("the Chat note says where Chat goes now, and a press focuses that place in the middle of the view", async () => {
  const doc = launcherDoc();
  let firstRun = true;
  const scrolled = [];
  const place = (name) => ({
    scrollIntoView: (options) => scrolled.push([name, options.block]),
    focus: (options) => scrolled.push([name, options.preventScroll ? "focus-still" : "focus"]),
  });
  const handle = wireLauncher(
    {
      chatTarget: () => chatTarget(firstRun),
      targetElement: (target) => place(target),
      openVistrel: async () => "",
      chatNote: CHAT_NOTES,
    },
    doc,
  );
  const note = doc.node("launcher-chat-note");
  assert.equal(note.textContent, "Start a pool first");
  firstRun = false;
  assert.equal(handle.refresh(), "Ask your pool");
  assert.equal(note.textContent, "Ask your pool");
  await doc.node("launcher-chat").click();
  assert.deepEqual(scrolled, [
    ["focusAsk", "center"],
    ["focusAsk", "focus-still"],
  ]);
});

test("a launcher without one of its elements fails loudly", () => {
  assert.throws(
    () =>
      wireLauncher(
        {
          chatTarget: () => "focusAsk",
          targetElement: () => null,
          openVistrel: async () => "",
          chatNote: CHAT_NOTES,
        },
        launcherDoc("launcher-chat-note"),
      ),
    { message: "the launcher's element launcher-chat-note is missing" },
  );
});

const fulfilled = (value) => ({ status: "fulfilled", value });
const rejected = (reason) => ({ status: "rejected", reason });

test("the pool pill from the hub's health", () => {
  const cases = [
    [
      fulfilled({
        httpStatus: 200,
        body: { status: "ready" },
        hubUrl: "https://hub.lan:7443",
        askedUrl: "https://hub.lan:7443",
      }),
      false,
      { tone: "ok", words: "Connected", title: "Connected · https://hub.lan:7443" },
    ],
    [
      fulfilled({
        httpStatus: 200,
        body: { status: "ready" },
        hubUrl: "https://hub.lan:7443",
        askedUrl: "https://127.0.0.1:7443",
      }),
      false,
      { tone: "ok", words: "Connected", title: "Connected here · shared as https://hub.lan:7443" },
    ],
    [
      fulfilled({ httpStatus: 200, body: { status: "ready" } }),
      false,
      { tone: "ok", words: "Connected", title: "Connected · pool hub" },
    ],
    [
      fulfilled({ httpStatus: 200, body: { status: "migrating" }, hubUrl: "h" }),
      false,
      { tone: "bad", words: "Hub not ready", title: "Hub answered but is not ready (migrating)" },
    ],
    [
      fulfilled({ httpStatus: 503, body: null, hubUrl: "h" }),
      false,
      { tone: "bad", words: "Hub not ready", title: "Hub answered but is not ready (503)" },
    ],
    [
      rejected("no pool hub is configured for this app yet"),
      true,
      {
        tone: null,
        words: "No pool yet",
        title: "This machine is not in a pool yet: start one or join one below.",
      },
    ],
    [
      rejected("the hub at https://h/ is unreachable: refused"),
      false,
      {
        tone: "bad",
        words: "Hub not answering",
        title: "the hub at https://h/ is unreachable: refused",
      },
    ],
  ];
  for (const [settlement, noPool, view] of cases) {
    assert.deepEqual(poolPillView(settlement, noPool), view, JSON.stringify(settlement));
  }
});

test("moving into or out of the first steps, and only that, reads the hub's health again", () => {
  const cases = [
    ["none", "create", true],
    ["create", "finish", false],
    ["finish", "ask", true],
    ["ask", "ready", false],
    [null, "none", false],
    [null, "create", true],
  ];
  for (const [before, after, moved] of cases)
    assert.equal(firstStepsMoved(before, after), moved, `${before}→${after}`);
});

// The first run panel's rules: what shows, what is refused before a tap runs, and the words of
// a tap whose ticks could not be read back.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CREATE_NEEDS_AUTOSTART,
  firstRunRefusal,
  firstRunVisibility,
  firstRunWords,
  inAPool,
  readBackWords,
  TICKS_NEED_AUTOSTART,
} from "../../../ui/modules/shell/first-run.js";

test("in a pool means a node in the status or the identity pointer present", () => {
  assert.equal(inAPool({ identity: { nodeId: "n" } }, null), true);
  assert.equal(inAPool({ identity: null }, { identityPointerPresent: true }), true);
  assert.equal(inAPool({ identity: { nodeId: "" } }, { identityPointerPresent: false }), false);
  assert.equal(inAPool(null, null), false);
});

test("the panel shows while busy, unfinished, or once read and in no pool", () => {
  const rows = [
    [{ busy: false, unfinished: false, identityRead: false, inPool: false }, false],
    [{ busy: false, unfinished: false, identityRead: true, inPool: false }, true],
    [{ busy: false, unfinished: false, identityRead: true, inPool: true }, false],
    [{ busy: true, unfinished: false, identityRead: true, inPool: true }, true],
    [{ busy: false, unfinished: true, identityRead: true, inPool: true }, true],
  ];
  for (const [state, panel] of rows) assert.equal(firstRunVisibility(state).panel, panel, JSON.stringify(state));
  const unfinished = firstRunVisibility({ busy: false, unfinished: true, identityRead: true, inPool: true });
  assert.deepEqual(unfinished, { panel: true, intro: false, acts: false, finish: true });
});

test("taps that need Start at login are refused before anything runs", () => {
  const none = { contribute: false, lan: false, autostart: false };
  assert.equal(firstRunRefusal("create", none), CREATE_NEEDS_AUTOSTART);
  assert.equal(firstRunRefusal("create", { ...none, autostart: true }), null);
  assert.equal(firstRunRefusal("join", none), null);
  assert.equal(firstRunRefusal("join", { ...none, contribute: true }), TICKS_NEED_AUTOSTART);
  assert.equal(firstRunRefusal("join", { ...none, lan: true }), TICKS_NEED_AUTOSTART);
});

test("a writer's words are trimmed and cut to 2,000 characters", () => {
  assert.equal(firstRunWords("  ok \n"), "ok");
  assert.equal(firstRunWords("é".repeat(2500)).length, 2000);
});

test("read-back words name the first thing not read back", () => {
  const all = { policyRead: true, contributeRead: true, autostartRead: true, lanRead: true };
  const share = "Share models and files with my other computers here";
  assert.equal(readBackWords(all, share), null);
  assert.ok(readBackWords({ ...all, policyRead: false, lanRead: false }, share).endsWith("your Contribute tick could not be read back:"));
  assert.ok(readBackWords({ ...all, contributeRead: false }, share).endsWith("does not read back your Contribute tick:"));
  assert.ok(readBackWords({ ...all, lanRead: false }, share).endsWith(`does not read back your ${share} tick:`));
  assert.ok(readBackWords({ ...all, lanRead: false, autostartRead: false }, share).endsWith(`your start at login and ${share} ticks:`));
});

test("the network companion beside the heading greets once from its shipped pictures", async () => {
  const { MARKUP } = await import("../support/page-harness.mjs");
  const { parseDocument } = await import("../support/mini-dom.mjs");
  const image = parseDocument(MARKUP).querySelectorAll("img[data-companion]")
    .find((img) => img.getAttribute("data-companion") === "network");
  assert.ok(image, "the first run panel carries the network companion");
  assert.equal(image.getAttribute("src"), "pemblo/network-poster-128.png");
  assert.equal(image.getAttribute("data-poster-src"), "pemblo/network-poster-128.png");
  assert.equal(image.getAttribute("data-greeting-src"), "pemblo/network-greeting-128.webp");
  assert.match(image.getAttribute("data-greeting-srcset"), /network-greeting-256\.webp 256w/);
  assert.equal(image.getAttribute("data-greeting-ms"), "1800");
  assert.equal(image.getAttribute("alt"), "");
  assert.ok(image.classList.contains("network-companion"));
});

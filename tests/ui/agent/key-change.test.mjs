// The card "Machines your questions skip": which machines it offers from the daemon's
// receipts, the words of a forget's outcome, and the card on the page's real markup, driven
// by status answers and presses.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  KEY_CHANGE_WORDS,
  forgetOutcomeWords,
  forgetRefusalWords,
  keyChangeMachineName,
  keyChangeOffers,
  sealedServingSuffix,
} from "../../../ui/modules/agent/key-change.js";
import { deferred } from "../support/fake-clock.mjs";
import { NODE_A, NODE_B, STATUS, drain, startSealedPage } from "../support/sealed-page.mjs";

const dropped = (nodeId, reason = "recipient_attestation_changed") => ({
  event: "sealed-recipient-dropped",
  nodeId,
  reason,
});
const forgotten = (nodeId) => ({ event: "sealed-pins-forgotten", nodeId });

test("keyChangeOffers: the newest drop or forget of a machine decides it", () => {
  const cases = [
    ["no receipts", [], []],
    ["not a list", { receipts: [] }, []],
    ["one key-changed drop", [dropped(NODE_A)], [NODE_A]],
    ["a key-changed drop, then a drop for another reason", [dropped(NODE_A), dropped(NODE_A, "unreachable")], []],
    ["a drop for another reason, then a key-changed drop", [dropped(NODE_A, "unreachable"), dropped(NODE_A)], [NODE_A]],
    ["a key-changed drop, then forgotten", [dropped(NODE_A), forgotten(NODE_A)], []],
    ["forgotten, then a key-changed drop", [forgotten(NODE_A), dropped(NODE_A)], [NODE_A]],
    ["other events after the drop are passed over", [dropped(NODE_A), { event: "job-done", nodeId: NODE_A }], [NODE_A]],
    ["other machines in between are skipped", [dropped(NODE_A), dropped(NODE_B, "x"), forgotten(NODE_B)], [NODE_A]],
    ["newest first", [dropped(NODE_A), dropped(NODE_B)], [NODE_B, NODE_A]],
    ["an upper-case node id is skipped", [dropped(NODE_A.toUpperCase())], []],
    ["an upper-case forget does not decide the lower-case machine", [dropped(NODE_A), forgotten(NODE_A.toUpperCase())], [NODE_A]],
    ["a node id of another shape is skipped", [dropped("node-1"), dropped(`${NODE_A}0`)], []],
    ["items that are not objects are skipped", [null, 7, "x", [dropped(NODE_A)], dropped(NODE_B)], [NODE_B]],
  ];
  for (const [name, receipts, expected] of cases) {
    assert.deepEqual(keyChangeOffers(receipts), expected, name);
  }
});

test("the words of a forget's answer and of its failure", () => {
  const answers = [
    [undefined, KEY_CHANGE_WORDS.noAnswer],
    ["ok", KEY_CHANGE_WORDS.noAnswer],
    [{ status: "ok", wasPinned: true }, KEY_CHANGE_WORDS.done],
    [{ status: "ok", wasPinned: false }, KEY_CHANGE_WORDS.notPinned],
    [{ status: "ok" }, KEY_CHANGE_WORDS.notPinned],
    [{ status: "refused", code: "sealed_pins_unwritable" }, KEY_CHANGE_WORDS.unwritable],
    [{ status: "refused", code: "something_else" }, KEY_CHANGE_WORDS.noAnswer],
  ];
  for (const [answer, words] of answers) assert.equal(forgetOutcomeWords(answer), words, JSON.stringify(answer));
  const errors = [
    ["sealed_pins_forget_not_offered: a remembered key is forgotten only …", KEY_CHANGE_WORDS.notOffered],
    ["the daemon control socket is unreachable: gone", KEY_CHANGE_WORDS.noAnswer],
    [new Error("sealed_pins_forget_not_offered: thrown"), KEY_CHANGE_WORDS.notOffered],
    ["sealed_pins_forget_requires_node_id: the machine is named by its node id", KEY_CHANGE_WORDS.noAnswer],
  ];
  for (const [error, words] of errors) assert.equal(forgetRefusalWords(error), words, String(error));
});

test("a machine is named by the roster's system, else as a machine, with its id's start", () => {
  const roster = [{ id: NODE_A, capabilities: { os: "macos" } }, { id: NODE_B, os: "linux" }];
  assert.equal(keyChangeMachineName(NODE_A, roster), "a Mac (0a1b2c3d)");
  assert.equal(keyChangeMachineName(NODE_B, roster), "a Linux machine (0b1b2c3d)");
  assert.equal(keyChangeMachineName(NODE_A, []), "a machine (0a1b2c3d)");
  assert.equal(keyChangeMachineName(NODE_A, null), "a machine (0a1b2c3d)");
});

test("a sealed question refused for want of a serving machine gets the surface words only when a machine is offered", async () => {
  let receipts = [];
  let reads = 0;
  const refresh = async () => {
    reads += 1;
    receipts = [dropped(NODE_A)];
  };
  const options = { refresh, receipts: () => receipts };
  assert.equal(await sealedServingSuffix("pool_busy: try later", options), "");
  assert.equal(reads, 0, "another refusal reads nothing");
  assert.equal(await sealedServingSuffix("sealed_serving_unavailable", options), ` · ${KEY_CHANGE_WORDS.surface}`);
  assert.equal(reads, 1);
  const none = { refresh: async () => {}, receipts: () => [dropped(NODE_A), forgotten(NODE_A)] };
  assert.equal(await sealedServingSuffix({ code: "sealed_serving_unavailable" }, none), "");
  const failing = { refresh: () => Promise.reject("gone"), receipts: () => [dropped(NODE_B)] };
  assert.equal(
    await sealedServingSuffix("sealed_serving_unavailable: no machine left", failing),
    ` · ${KEY_CHANGE_WORDS.surface}`,
  );
});

function statusWith(receipts) {
  return { ...STATUS, receipts };
}

test("the card shows a row per offered machine, confirms once, and says the outcome", async () => {
  const forget = deferred();
  const page = startSealedPage({
    control_status: statusWith([dropped(NODE_A)]),
    control_sealed_pins_forget: () => forget.promise,
  });
  const { started, el, text, named, doc, table, clock } = page;
  assert.equal(el("key-change-card").hidden, true, "hidden before any status");
  await started.settled;
  await drain();
  assert.equal(el("key-change-card").hidden, false);
  const button = el("key-change-rows").querySelector("button");
  assert.equal(button.textContent, "Trust its new key…");
  assert.equal(button.getAttribute("aria-label"), "Trust its new key… a machine (0a1b2c3d)");
  assert.match(el("key-change-rows").textContent, /^a machine \(0a1b2c3d\)Its identity key changed/);

  button.focus();
  await clock.advance(3000);
  assert.equal(el("key-change-rows").querySelector("button"), button, "an unchanged list is not redrawn");
  started.roster.rosterNodes = () => [{ id: NODE_A, capabilities: { os: "linux" } }];
  await clock.advance(3000);
  const renamed = el("key-change-rows").querySelector("button");
  assert.notEqual(renamed, button, "a new name redraws the row");
  assert.equal(renamed.getAttribute("aria-label"), "Trust its new key… a Linux machine (0a1b2c3d)");
  assert.equal(doc.activeElement, renamed, "the focus stays on the machine's button");

  renamed.click();
  assert.equal(el("key-change-confirm").hidden, false);
  assert.equal(text("key-change-machine"), "a Linux machine (0a1b2c3d)");
  assert.equal(doc.activeElement.id, "key-change-acknowledge");
  const confirm = el("key-change-confirm-button");
  assert.equal(confirm.disabled, true);
  confirm.click();
  assert.equal(named("control_sealed_pins_forget").length, 0, "not before the box is ticked");
  el("key-change-acknowledge").click();
  assert.equal(confirm.disabled, false);

  confirm.dispatch("click");
  confirm.dispatch("click");
  await drain();
  assert.deepEqual(named("control_sealed_pins_forget").map((c) => c.payload), [{ nodeId: NODE_A }]);
  assert.equal(el("key-change-cancel-button").disabled, true);
  assert.equal(el("key-change-rows").querySelector("button").disabled, true, "rows are busy too");

  const statusReads = named("control_status").length;
  table.control_status = statusWith([dropped(NODE_A), forgotten(NODE_A)]);
  forget.resolve({ status: "ok", wasPinned: true });
  await drain();
  assert.equal(text("key-change-outcome"), KEY_CHANGE_WORDS.done);
  assert.equal(el("key-change-confirm").hidden, true);
  assert.equal(el("key-change-cancel-button").disabled, false);
  assert.equal(doc.activeElement.id, "key-change-outcome");
  assert.equal(named("control_status").length, statusReads + 1, "the status is read again");
  await drain();
  assert.equal(el("key-change-rows").children.length, 0);
  assert.equal(el("key-change-card").hidden, false, "the outcome line keeps the card shown");
});

test("Leave it and Escape close the confirmation; a reading that drops the machine closes it too", async () => {
  const page = startSealedPage({
    control_status: statusWith([dropped(NODE_A), dropped(NODE_B)]),
    control_sealed_pins_forget: () => Promise.reject("sealed_pins_forget_not_offered: gone"),
  });
  const { started, el, doc, table, clock, named } = page;
  await started.settled;
  await drain();
  const rowFor = (nodeId) =>
    el("key-change-rows")
      .querySelectorAll("button")
      .find((button) => button.getAttribute("data-node-id") === nodeId);
  rowFor(NODE_A).click();
  el("key-change-cancel-button").click();
  assert.equal(el("key-change-confirm").hidden, true);
  assert.equal(doc.activeElement, rowFor(NODE_A));

  rowFor(NODE_B).click();
  const escape = el("key-change-acknowledge").dispatch("keydown", { key: "Escape" });
  assert.equal(escape.defaultPrevented, true, "the page does not also leave Depth");
  assert.equal(el("key-change-confirm").hidden, true);
  assert.equal(doc.activeElement, rowFor(NODE_B));

  rowFor(NODE_A).click();
  table.control_status = statusWith([dropped(NODE_B)]);
  await clock.advance(3000);
  assert.equal(el("key-change-confirm").hidden, true, "machine A is no longer offered");
  assert.equal(doc.activeElement.id, "key-change-heading");

  rowFor(NODE_B).click();
  el("key-change-acknowledge").click();
  el("key-change-confirm-button").click();
  await drain();
  assert.equal(page.text("key-change-outcome"), KEY_CHANGE_WORDS.notOffered);
  assert.equal(named("control_sealed_pins_forget").length, 1);

  table.control_status = statusWith([]);
  await clock.advance(3000);
  assert.equal(el("key-change-card").hidden, false, "the outcome stays until the next confirmation");
});

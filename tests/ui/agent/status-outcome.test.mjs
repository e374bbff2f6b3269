// The status line's outcome beside the sentence: a write's answer shown as its JSON text is
// marked raw (Details keeps it), while "saved to your policy", a refusal's words and any plain
// sentence written later carry no mark.

import { test } from "node:test";
import assert from "node:assert/strict";

import { parseDocument } from "../support/mini-dom.mjs";
import { reportOutcome, setText } from "../../../ui/modules/frame/frame.js";

const page = () => parseDocument('<html><body><footer><span id="toggle-outcome"></span></footer></body></html>');

test("only an answer shown as its JSON text is marked raw", async () => {
  const cases = [
    [Promise.resolve({ status: "ok", revision: 4 }), '{"status":"ok","revision":4}', true],
    [Promise.resolve(undefined), "saved to your policy", false],
    [Promise.reject("the daemon is not answering"), "the daemon is not answering", false],
  ];
  for (const [outcome, words, raw] of cases) {
    const doc = page();
    assert.equal(await reportOutcome("toggle-outcome", outcome, doc), words);
    const line = doc.getElementById("toggle-outcome");
    assert.equal(line.textContent, words);
    assert.equal(line.hasAttribute("data-raw"), raw, words);
  }
});

test("a sentence written over a raw answer drops the mark", async () => {
  const doc = page();
  await reportOutcome("toggle-outcome", Promise.resolve({ status: "ok" }), doc);
  assert.equal(doc.getElementById("toggle-outcome").hasAttribute("data-raw"), true);
  setText("toggle-outcome", "Contribute in the menu changed nothing: answer Before you start first.", doc);
  assert.equal(doc.getElementById("toggle-outcome").hasAttribute("data-raw"), false);
});

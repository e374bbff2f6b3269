// The "pool-ask" frames of one ask as a view reads them: other asks and events without a
// frame are ignored, the routing block is drawn once, warming labels only before text, text
// streams, and a refusal frame names its code.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  STREAMING_LABEL,
  askFrameExtension,
  askFrameRefusal,
  askFrameText,
  createAskFrames,
  warmingLabel,
} from "../../../ui/modules/hub/pool-ask-frames.js";

const chunk = (content, zelph) => ({
  choices: [{ delta: { content } }],
  ...(zelph === undefined ? {} : { zelph }),
});

test("a frame's extension, text and refusal", () => {
  const cases = [
    [{ zelph: { a: 1 } }, { a: 1 }, "", null],
    [{ error: { code: "x", zelph: { b: 2 } }, zelph: { a: 1 } }, { b: 2 }, "", { label: "pool · refused · x", body: "the hub refused without a message" }],
    [{ error: "plain" }, null, "", { label: "pool · refused · error", body: "the hub refused without a message" }],
    [{ error: { message: "no room" } }, null, "", { label: "pool · refused · error", body: "no room" }],
    [chunk("hi"), null, "hi", null],
    [{ choices: [{ delta: { content: 5 } }] }, null, "", null],
    [{ choices: [] }, null, "", null],
    [42, null, "", null],
    [null, null, "", null],
  ];
  for (const [frame, extension, text, refusal] of cases) {
    assert.deepEqual(askFrameExtension(frame), extension, JSON.stringify(frame));
    assert.equal(askFrameText(frame), text);
    assert.deepEqual(askFrameRefusal(frame, "the hub"), refusal);
  }
});

test("warming labels say the stage and, with a member count, who acknowledged", () => {
  assert.equal(warmingLabel({ warming: { stage: "loading" } }), "pool · loading");
  assert.equal(
    warmingLabel({ warming: { stage: "loading", memberCount: 3, membersAcknowledged: 2 } }),
    "pool · loading · 2 of 3 members",
  );
  assert.equal(warmingLabel({ warming: { stage: "loading", memberCount: 3 } }), "pool · loading · 0 of 3 members");
  assert.equal(warmingLabel({ warming: {} }), null);
  assert.equal(warmingLabel("text"), null);
});

test("one ask reads only its own frames, draws routing once and streams its text", () => {
  const frames = createAskFrames({ askId: "a1", speaker: "the hub" });
  assert.equal(frames.take({ askId: "a2", frame: chunk("other") }), null);
  assert.equal(frames.take({ askId: "a1" }), null);
  assert.equal(frames.take(null), null);

  const warming = frames.take({ askId: "a1", frame: { zelph: { warming: { stage: "warming" } } } });
  assert.deepEqual(warming, { routing: null, label: "pool · warming", body: null, scroll: false });

  const routed = { routing: { reason: "chat" } };
  const first = frames.take({ askId: "a1", frame: chunk("Hel", routed) });
  assert.deepEqual(first, { routing: routed, label: STREAMING_LABEL, body: "Hel", scroll: true });
  const second = frames.take({ askId: "a1", frame: chunk("lo", { routing: { reason: "again" }, warming: { stage: "late" } }) });
  assert.deepEqual(second, { routing: null, label: STREAMING_LABEL, body: "Hello", scroll: true });
  assert.equal(frames.text(), "Hello");
  assert.equal(frames.routingDrawn(), true);

  const refused = frames.take({ askId: "a1", frame: { error: { code: "gone", message: "member left" } } });
  assert.deepEqual(refused, { routing: null, label: "pool · refused · gone", body: "member left", scroll: false });
});

test("a refusal frame's extension carries the routing block", () => {
  const frames = createAskFrames({ askId: "", speaker: "this machine's daemon" });
  const step = frames.take({ askId: "", frame: { error: { code: "c", zelph: { routing: { requested: "x" } } } } });
  assert.deepEqual(step.routing, { routing: { requested: "x" } });
  assert.equal(step.body, "this machine's daemon refused without a message");
});

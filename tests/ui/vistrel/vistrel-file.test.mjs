// The file panel's logic: the strict decoder, the formats, what each state shows, and the
// controller's state machine (serialised commands, superseded answers dropped, one cancel).

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  createFileController,
  decodeFileStatus,
  fileErrorCode,
  fileModel,
  formatDuration,
  formatPlaybackTime,
  formatSize,
} from "../../../ui/modules/vistrel/vistrel-file.js";

const SHA = `sha256:${"a".repeat(64)}`;
const ready = () => ({
  status: "ready",
  sizeBytes: 1536,
  sha256: SHA,
  mime: "video/mp4",
  playback: { state: "paused", localFile: true, width: 1920, height: 1080, timeMs: 3_725_000 },
  capturedAgeMs: 3_725_000,
});
const INVALID = { status: "failed", code: "vistrel_file_invalid_status" };

test("the decoder accepts exactly the five shapes", () => {
  const cases = [
    [{ status: "idle" }, { status: "idle" }],
    [{ status: "cancelled" }, { status: "cancelled" }],
    [{ status: "preparing", processedBytes: 0, totalBytes: null }, { status: "preparing", processedBytes: 0, totalBytes: null }],
    [{ status: "preparing", processedBytes: 11, totalBytes: 10 }, INVALID],
    [ready(), ready()],
    [{ ...ready(), extra: 1 }, INVALID],
    [{ ...ready(), capturedAgeMs: 2 ** 53 }, INVALID],
    [{ ...ready(), sha256: SHA.toUpperCase() }, INVALID],
    [{ ...ready(), playback: { ...ready().playback, width: 16_385 } }, INVALID],
    [{ ...ready(), playback: { ...ready().playback, localFile: false } }, INVALID],
    [{ status: "failed", code: "vistrel_file_busy" }, { status: "failed", code: "vistrel_file_busy" }],
    [{ status: "failed", code: "has space" }, { status: "failed", code: "vistrel_file_failed" }],
    [{ status: "idle", more: true }, INVALID],
    [[], INVALID],
    [null, INVALID],
    [Object.create({ status: "idle" }), INVALID],
  ];
  for (const [reply, expected] of cases) assert.deepEqual(decodeFileStatus(reply), expected, JSON.stringify(reply));
});

test("error codes come from a code property, a code-word message, or fall back", () => {
  assert.equal(fileErrorCode("vistrel_file_busy"), "vistrel_file_busy");
  assert.equal(fileErrorCode({ code: "vistrel_file_expired" }), "vistrel_file_expired");
  assert.equal(fileErrorCode(new Error("The bridge is unavailable.")), "vistrel_file_unavailable");
});

test("sizes, durations and playback times", () => {
  assert.equal(formatSize(1536), "1.5 KiB");
  assert.equal(formatSize(10_240), "10 KiB");
  assert.equal(formatSize(1023), "1023 B");
  assert.equal(formatSize(-1), "Unknown size");
  assert.equal(formatDuration(3_725_000), "1h 2m");
  assert.equal(formatDuration(59_999), "59s");
  assert.equal(formatDuration(61_000), "1m 1s");
  assert.equal(formatPlaybackTime(3_725_000), "1:02:05");
  assert.equal(formatPlaybackTime(65_000), "01:05");
});

test("a ready file shows its details and offers Clear prepared", () => {
  const model = fileModel(ready());
  assert.equal(model.progressText, "Complete");
  assert.equal(model.cancelLabel, "Clear prepared");
  assert.ok(model.cancelEnabled);
  assert.equal(model.details.size, "1.5 KiB");
  assert.equal(model.details.playback, "Captured playback: paused · local file · 1920 × 1080");
  assert.equal(model.details.captured, "1h 2m ago · captured clock (not live) · playback at 1:02:05");
  assert.equal(fileModel({ status: "failed", code: "vistrel_file_unavailable" }).outcome,
    "No displayed local file is available to prepare.");
});

// A bridge whose answers the test releases one at a time.
function heldBridge() {
  const calls = [];
  const invoke = (command) => new Promise((resolve, reject) => calls.push({ command, resolve, reject }));
  return { calls, invoke };
}
const tick = () => new Promise((resolve) => setImmediate(resolve));

test("with no Vistrel window: prepare shows Unavailable, the next poll turns it back to Not started", async () => {
  const models = [];
  const bridge = heldBridge();
  const panel = createFileController({ invoke: bridge.invoke, render: (m) => models.push(m) });
  panel.start();
  assert.equal(models.at(-1).progressText, "Not started");
  assert.equal(models.at(-1).outcome, "Open a local file in Vistrel, then choose Prepare locally.");
  const prepared = panel.prepare();
  await tick();
  assert.equal(models.at(-1).outcome, "Preparing locally… Cancel remains available.");
  // A poll waits while the prepare is out.
  assert.equal(await panel.poll(), false);
  bridge.calls[0].resolve({ code: "vistrel_file_unavailable", status: "failed" });
  await prepared;
  assert.equal(models.at(-1).progressText, "Unavailable");
  assert.equal(models.at(-1).outcome, "No displayed local file is available to prepare.");
  const polled = panel.poll();
  await tick();
  assert.equal(bridge.calls[1].command, "vistrel_file_status");
  bridge.calls[1].resolve({ status: "idle" });
  await polled;
  assert.equal(models.at(-1).progressText, "Not started");
});

test("pressing Cancel twice sends one cancel, and a late poll answer of an older epoch is dropped", async () => {
  const models = [];
  const bridge = heldBridge();
  const panel = createFileController({ invoke: bridge.invoke, render: (m) => models.push(m) });
  panel.start();
  const polled = panel.poll();
  await tick();
  bridge.calls[0].resolve(ready());
  await polled;
  assert.equal(models.at(-1).progressText, "Complete");

  const slowPoll = panel.poll();
  await tick();
  const first = panel.cancel();
  const second = panel.cancel();
  assert.equal(await second, false);
  // The poll that began before the cancel answers after it: its ready is not shown.
  bridge.calls[1].resolve(ready());
  await slowPoll;
  assert.equal(models.at(-1).outcome, "Clearing the prepared local file…");
  await tick();
  assert.deepEqual(bridge.calls.map((c) => c.command), ["vistrel_file_status", "vistrel_file_status", "vistrel_file_cancel"]);
  bridge.calls[2].resolve({ status: "cancelled" });
  await first;
  assert.equal(models.at(-1).progressText, "Cancelled");
  assert.equal(panel.state.cancelPending, false);
});

test("a refused cancel says so with the code's state", async () => {
  const models = [];
  const bridge = heldBridge();
  const panel = createFileController({ invoke: bridge.invoke, render: (m) => models.push(m) });
  panel.start();
  panel.prepare();
  await tick();
  const cancelled = panel.cancel();
  bridge.calls[0].resolve({ status: "preparing", processedBytes: 0, totalBytes: null });
  await tick();
  bridge.calls[1].reject("vistrel_file_unavailable");
  await cancelled;
  assert.equal(models.at(-1).outcome, "The local preparation could not be cancelled safely.");
});

// The file transfer between the viewer and the host page on a clock and ports of the test's
// own: the lease from begin to release, a file one byte over a chunk read at 0 then at the
// chunk size, bad offsets that keep the lease, and the capture and lease time-outs.
import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CAPTURE_WAIT_MS,
  FILE_LEASE_MS,
  VISTREL_FILE_CHUNK_BYTES,
  VistrelFileTransferHost,
} from "../../../ui/vistrel-file-transfer.js";

function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map();
  return {
    now: () => now,
    setTimeout: (callback, delay) => {
      timers.set(next, { at: now + delay, callback });
      return next++;
    },
    clearTimeout: (handle) => timers.delete(handle),
    advance(ms) {
      now += ms;
      for (const [handle, timer] of [...timers]) {
        if (timer.at <= now) {
          timers.delete(handle);
          timer.callback();
        }
      }
    },
  };
}

// The viewer's window: it keeps each request with the port to answer on.
function fakeViewer() {
  const requests = [];
  return {
    requests,
    postMessage(data, origin, transfer) {
      requests.push({ data, port: transfer[0] });
    },
  };
}

function world() {
  const clock = fakeClock();
  const channels = [];
  const host = new VistrelFileTransferHost({
    now: clock.now,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    createChannel: () => {
      const channel = { closed: false };
      channel.port1 = { onmessage: null, close() { channel.closed = true; } };
      channel.port2 = {
        postMessage: (data) => channel.port1.onmessage?.({ data }),
        close() {},
      };
      channels.push(channel);
      return channel;
    },
  });
  return { clock, host, viewer: fakeViewer(), channels };
}

const reading = { state: "playing", localFile: true, width: 320, height: 240, timeMs: 0 };
const bytes = (n) => Uint8Array.from({ length: n }, (_, i) => i % 251);

function capture(w, file, requestId = "job_1") {
  assert.equal(w.host.command({ action: "begin", requestId }, w.viewer).status, "waiting");
  const { data, port } = w.viewer.requests.at(-1);
  assert.deepEqual(data, { schemaVersion: "zelph.vistrel-file/1", kind: "capture", requestId });
  port.postMessage({ schemaVersion: "zelph.vistrel-file/1", kind: "file", requestId, file, playback: reading,
    fileGenerationId: "g1_abc" });
}

async function settle() {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setImmediate(resolve));
}

test("a file one byte over a chunk is read at 0, then at the chunk size, and bad offsets keep the lease", async () => {
  const w = world();
  const content = bytes(VISTREL_FILE_CHUNK_BYTES + 1);
  capture(w, new File([content], "x.bin", { type: "video/mp4" }));
  const ready = w.host.command({ action: "poll", requestId: "job_1" }, w.viewer);
  assert.equal(ready.status, "ready");
  assert.equal(ready.size, 65_537);
  assert.equal(ready.mime, "video/mp4");
  assert.equal(ready.fileGenerationId, "g1_abc");

  const read = (offset) => w.host.command({ action: "read", requestId: "job_1", offset }, w.viewer);
  assert.equal(read(0).status, "waiting");
  assert.equal(read(65_536).code, "vistrel_file_invalid_offset", "another offset while one is read");
  await settle();
  const first = read(0);
  assert.equal(first.status, "chunk");
  assert.deepEqual(new Uint8Array(Buffer.from(first.data, "base64")), content.subarray(0, 65_536));
  assert.deepEqual(read(0), first, "the buffered chunk again");
  assert.equal(read(65_537).code, "vistrel_file_invalid_offset", "past the next offset");
  assert.equal(read(65_536).status, "waiting");
  assert.equal(read(0).code, "vistrel_file_invalid_offset", "0 after 65,536 was started");
  await settle();
  const second = read(65_536);
  assert.equal(second.status, "chunk");
  assert.deepEqual([...Buffer.from(second.data, "base64")], [content[65_536]]);
  assert.equal(read(65_537).code, "vistrel_file_invalid_offset", "past the end");
  assert.equal(w.host.command({ action: "poll", requestId: "job_1" }, w.viewer).status, "ready", "the lease stays");

  assert.equal(w.host.command({ action: "release", requestId: "job_1" }, w.viewer).status, "released");
  assert.equal(w.host.command({ action: "poll", requestId: "job_1" }, w.viewer).code, "vistrel_file_request_mismatch");
});

test("a viewer that does not answer within 5 seconds ends the lease", () => {
  const w = world();
  w.host.command({ action: "begin", requestId: "job_2" }, w.viewer);
  assert.equal(w.host.command({ action: "poll", requestId: "job_2" }, w.viewer).status, "waiting");
  w.clock.advance(CAPTURE_WAIT_MS);
  assert.equal(w.host.command({ action: "poll", requestId: "job_2" }, w.viewer).code, "vistrel_file_unavailable");
  assert.equal(w.channels[0].closed, true);
  // A late answer changes nothing.
  w.viewer.requests[0].port.postMessage({ schemaVersion: "zelph.vistrel-file/1", kind: "file", requestId: "job_2",
    file: new File([bytes(3)], "", { type: "" }), playback: reading });
  assert.equal(w.host.command({ action: "poll", requestId: "job_2" }, w.viewer).code, "vistrel_file_unavailable");
});

test("the lease expires 15 minutes after the capture", () => {
  const w = world();
  capture(w, new File([bytes(10)], "", { type: "image/png" }), "job_3");
  w.clock.advance(FILE_LEASE_MS - 1);
  assert.equal(w.host.command({ action: "poll", requestId: "job_3" }, w.viewer).status, "ready");
  w.clock.advance(1);
  assert.equal(w.host.command({ action: "poll", requestId: "job_3" }, w.viewer).code, "vistrel_file_expired");
});

test("commands are checked whole and a new begin ends the earlier lease", () => {
  const w = world();
  const refusals = [
    { action: "poll", requestId: "a", extra: 1 },
    { action: "read", requestId: "a", offset: 1.5 },
    { action: "read", requestId: "a", offset: -1 },
    { action: "poll", requestId: "x".repeat(65) },
    Object.create({ action: "poll", requestId: "a" }),
    [],
  ];
  for (const command of refusals) {
    assert.equal(w.host.command(command, w.viewer).code, "vistrel_file_invalid_command");
  }
  const accessor = { action: "poll" };
  Object.defineProperty(accessor, "requestId", { get: () => "a", enumerable: true });
  assert.equal(w.host.command(accessor, w.viewer).code, "vistrel_file_invalid_command");

  capture(w, new File([bytes(5)], "", { type: "" }), "old");
  capture(w, new File([bytes(5)], "", { type: "" }), "new");
  assert.equal(w.host.command({ action: "poll", requestId: "old" }, w.viewer).code, "vistrel_file_request_mismatch");
  assert.equal(w.host.command({ action: "poll", requestId: "new" }, w.viewer).status, "ready");
  // Another target window ends the lease.
  assert.equal(w.host.command({ action: "poll", requestId: "new" }, fakeViewer()).code, "vistrel_file_unavailable");
});

test("a capture answer without a generation id gets a legacy one; a clock for another generation is replaced", () => {
  const w = world();
  w.host.command({ action: "begin", requestId: "job_4" }, w.viewer);
  w.viewer.requests[0].port.postMessage({ schemaVersion: "zelph.vistrel-file/1", kind: "file", requestId: "job_4",
    file: new File([bytes(4)], "", { type: "" }), playback: reading });
  const ready = w.host.command({ action: "poll", requestId: "job_4" }, w.viewer);
  assert.match(ready.fileGenerationId, /^legacy_/);
  assert.equal(w.host.command({ action: "clock", requestId: "job_4", fileGenerationId: ready.fileGenerationId }, w.viewer).status, "waiting");
  w.viewer.requests.at(-1).port.postMessage({ schemaVersion: "zelph.vistrel-file/1", kind: "refused", requestId: "job_4",
    code: "vistrel_file_replaced" });
  assert.equal(w.host.command({ action: "poll", requestId: "job_4" }, w.viewer).code, "vistrel_file_replaced");
});

test("a command is read only from its own data properties: no getter runs, nothing inherited counts", () => {
  const w = world();
  capture(w, new File([bytes(5)], "", { type: "" }), "job_4");
  let getterRuns = 0;
  const getter = (key, answer) => {
    const command = { action: "poll", requestId: "job_4" };
    Object.defineProperty(command, key, {
      get: () => {
        getterRuns += 1;
        return answer;
      },
      enumerable: true,
    });
    return command;
  };
  const inherited = (fields, own) => Object.assign(Object.create(fields), own);
  const cases = [
    { name: "a getter for action", command: getter("action", "poll"), requestId: "job_4" },
    { name: "a getter for requestId", command: getter("requestId", "job_4"), requestId: "" },
    { name: "an inherited action", command: inherited({ action: "poll" }, { requestId: "job_4" }), requestId: "job_4" },
    { name: "an inherited requestId", command: inherited({ requestId: "job_4" }, { action: "poll" }), requestId: "" },
    { name: "an inherited begin", command: inherited({ action: "begin", requestId: "job_5" }, {}), requestId: "" },
    {
      name: "a record whose prototype was replaced",
      command: Object.setPrototypeOf({ action: "release", requestId: "job_4" }, { extra: 1 }),
      requestId: "job_4",
    },
  ];
  for (const { name, command, requestId } of cases) {
    const answer = w.host.command(command, w.viewer);
    assert.deepEqual(
      answer,
      { schemaVersion: "zelph.vistrel-file-host/1", requestId, status: "refused", code: "vistrel_file_invalid_command" },
      name,
    );
  }
  assert.equal(getterRuns, 0, "no getter of a refused command ran");
  assert.equal(w.viewer.requests.length, 1, "no inherited begin reached the viewer");
  assert.equal(w.host.command({ action: "poll", requestId: "job_4" }, w.viewer).status, "ready", "the lease stands");
});

// The Add a device nearby card's words and drawing, and when it keeps reading.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  localClock,
  nearbyCardShown,
  nearbyDigits,
  nearbyDrawing,
  nearbyLive,
  nearbySentence,
} from "../../../ui/modules/memberships/nearby-host.js";

const hosting = {
  status: "hosting",
  digits: "042917",
  expiresAt: null,
  failedAttempts: 0,
  failureBudget: 5,
  words: null,
  joinedSince: [],
  lookingForJoin: false,
  rosterError: null,
};

test("six digits show as two groups of three only while hosting", () => {
  assert.equal(nearbyDigits(hosting), "042 917");
  assert.equal(nearbyDigits({ ...hosting, digits: null }), "");
  assert.equal(nearbyDigits({ ...hosting, status: "delivered" }), "");
  assert.equal(nearbyDigits(null), "");
  const drawn = nearbyDrawing(hosting, null, () => false);
  assert.equal(drawn.digitsShown, true);
  assert.equal(drawn.showButtonShown, false);
  assert.equal(drawn.stopButtonShown, true);
  const idle = nearbyDrawing({ status: "idle", joinedSince: [] }, null, () => false);
  assert.deepEqual([idle.digits, idle.digitsShown, idle.showButtonShown, idle.stopButtonShown, idle.sentence],
    ["", false, true, false, ""]);
});

test("the sentence follows the answer, the first matching row winning", () => {
  const expires = "2026-12-17T19:05:00Z";
  const until = localClock(expires);
  assert.match(until, /^\d{1,2}:\d{2}$/);
  const rows = [
    [null, null, ""],
    [{ status: "idle" }, null, ""],
    [{ status: "hosting" }, "the hub refused", "the hub refused"],
    [{ status: "starting" }, null, "starting — drawing six digits…"],
    [hosting, null, "Type these into Join a pool on the other device."],
    [{ ...hosting, expiresAt: expires }, null,
      `Type these into Join a pool on the other device; they work once, until ${until}.`],
    [{ ...hosting, failedAttempts: 1 }, null,
      "Type these into Join a pool on the other device. 1 wrong try so far; at 5 the digits stop working."],
    [{ ...hosting, failedAttempts: 3, failureBudget: null }, null,
      "Type these into Join a pool on the other device. 3 wrong tries so far; at the limit the digits stop working."],
    [{ status: "delivered", joinedSince: [{ nodeId: "n", deviceWord: "n", removableForSeconds: 3 }] }, null,
      "Joined since these digits were shown:"],
    [{ status: "delivered", joinedSince: [], rosterError: "it answered 503", lookingForJoin: true }, null,
      "A device proved the digits and this pool's invitation was sent to it, but the hub's list of devices could not be read to name it: it answered 503"],
    [{ status: "delivered", joinedSince: [], rosterError: null, lookingForJoin: true }, null,
      "A device proved the digits and this pool's invitation was sent to it; it is listed here once it has joined."],
    [{ status: "delivered", joinedSince: [], rosterError: null, lookingForJoin: false }, null,
      "A device proved the digits and this pool's invitation was sent to it, but no device joined within a minute of that; Depth › Network lists every device."],
    [{ status: "expired" }, null, "The digits expired. Show new digits to add a device."],
    [{ status: "burned" }, null, "Too many wrong tries: those digits no longer work. Show new digits to try again."],
    [{ status: "stopped" }, null, "Stopped: those digits no longer work."],
    [{ status: "failed", words: null }, null, "The nearby host ended without a final word; those digits no longer work."],
    [{ status: "failed", words: "" }, null, "The nearby host ended without a final word; those digits no longer work."],
    [{ status: "failed", words: "it crashed" }, null,
      "The nearby host ended without a final word; those digits no longer work: it crashed"],
    [{ status: "pondering" }, null, "pondering"],
  ];
  for (const [answer, error, expected] of rows) {
    assert.equal(nearbySentence(answer, error), expected, JSON.stringify(answer));
  }
});

test("the card keeps reading only while the answer is live", () => {
  const rows = [
    [null, false],
    [{ status: "idle", joinedSince: [] }, false],
    [{ status: "starting" }, true],
    [hosting, true],
    [{ status: "delivered", lookingForJoin: true, joinedSince: [] }, true],
    [{ status: "delivered", lookingForJoin: false, joinedSince: [] }, false],
    [{ status: "stopped", joinedSince: [{ nodeId: "n" }] }, true],
    [{ status: "expired", joinedSince: [] }, false],
    [{ status: "failed" }, false],
  ];
  for (const [answer, live] of rows) assert.equal(nearbyLive(answer), live, JSON.stringify(answer));
});

test("each device that joined is a row with its Remove button, or removed", () => {
  const answer = {
    status: "delivered",
    lookingForJoin: true,
    joinedSince: [
      { nodeId: "5c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e5", deviceWord: "5c1d2e3f", removableForSeconds: 59 },
      { nodeId: "7c2e9a41-3b5d-4f86-9e0a-1d2c3b4a5f60", deviceWord: "7c2e9a41", removableForSeconds: 0 },
      { deviceWord: "no id" },
    ],
  };
  const removed = (id) => id.startsWith("7c2e");
  assert.deepEqual(nearbyDrawing(answer, null, removed).rows, [
    { nodeId: "5c1d2e3f-4a5b-4c6d-8e7f-90a1b2c3d4e5", name: "device 5c1d2e3f", button: "Remove (59 s)" },
    { nodeId: "7c2e9a41-3b5d-4f86-9e0a-1d2c3b4a5f60", name: "device 7c2e9a41", button: null },
  ]);
  assert.deepEqual(nearbyDrawing(hosting, null, removed).rows, []);
});

test("the card shows only where this machine holds its pool's hub", () => {
  assert.equal(nearbyCardShown({ isHub: true }), true);
  for (const record of [null, undefined, {}, { isHub: false }, { isHub: "true" }]) {
    assert.equal(nearbyCardShown(record), false);
  }
});

test("a moment that is not one gives no clock", () => {
  assert.equal(localClock("soon"), "");
  const at = new Date(2026, 11, 17, 9, 5);
  assert.equal(localClock(at.toISOString()), "9:05");
});

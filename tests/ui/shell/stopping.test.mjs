import { test } from "node:test";
import assert from "node:assert/strict";

import {
  armAndStop,
  closeNoticeWords,
  stopSentence,
  trayStopWords,
  vistrelOpenRefusal,
  windowStopWords,
} from "../../../ui/modules/shell/stopping.js";
import { platformVocabulary } from "../../../ui/modules/common/strings.js";
import { createFakeClock } from "../support/fake-clock.mjs";

const BARE =
  "Wendlefax is stopping on this machine — serving, sealing, every door, and the mesh end with " +
  "the daemon; start it again from Depth › This device (Activate) or your autostart entry";

test("the stop sentence by receipt", () => {
  const cases = [
    [{ everyMembership: true, memberships: [{ stopped: true }] }, ""],
    [{ everyMembership: true, memberships: [] }, ""],
    [
      { everyMembership: false, memberships: [{ stopped: true }] },
      " — the memberships list could not be read, so no membership's daemon was asked",
    ],
    [
      { everyMembership: true, memberships: [{ stopped: false }, { stopped: true }, {}] },
      " — 2 of 3 membership daemons did not answer and may still be running",
    ],
    [
      { everyMembership: true, memberships: [{ stopped: "yes" }] },
      " — 1 of 1 membership daemon did not answer and may still be running",
    ],
    [
      { hub: { stopped: true }, everyMembership: true, memberships: [] },
      " — this machine's hub and its database stopped too; once Wendlefax runs again, the " +
        "readiness card's Restart the hub starts them, as your next login does",
    ],
    [
      { hub: { stopped: false, error: "unit busy" }, everyMembership: true },
      " — this machine's hub and its database did not all stop (unit busy); once Wendlefax " +
        "runs again, the readiness card shows what still runs",
    ],
    [
      { hub: { stopped: false }, everyMembership: false },
      " — this machine's hub and its database did not all stop (no reason was given); once " +
        "Wendlefax runs again, the readiness card shows what still runs — the memberships list " +
        "could not be read, so no membership's daemon was asked",
    ],
  ];
  for (const [receipt, tail] of cases) {
    assert.equal(stopSentence(receipt, "autostart entry"), BARE + tail, JSON.stringify(receipt));
  }
});

test("the tray's and the window's stop outcomes", () => {
  assert.equal(trayStopWords({ stopped: false, error: "stop_busy" }, "x"), "stop: stop_busy");
  assert.equal(trayStopWords({ stopped: false }, "x"), "stop: the daemon did not answer");
  assert.equal(trayStopWords({ stopped: true, receipt: {} }, "autostart entry"), BARE);
  assert.equal(windowStopWords({ status: "rejected", reason: "stop_busy: one runs" }, "x"), "stop: stop_busy: one runs");
  assert.equal(windowStopWords({ status: "fulfilled", value: {} }, "autostart entry"), BARE);
});

test("the close notice's words by payload", () => {
  const linux = platformVocabulary("Linux machine");
  const busy = closeNoticeWords({ busy: true, trayShown: true }, linux);
  assert.equal(busy.heading, "The window stays open for now");
  assert.equal(busy.button, "OK");
  assert.equal(busy.recordSeen, false);
  const noTray = closeNoticeWords({ busy: false, trayShown: false }, linux);
  assert.equal(noTray.heading, "Closing this window quits the app");
  assert.equal(noTray.button, "OK — close the window");
  assert.equal(noTray.recordSeen, true);
  const tray = closeNoticeWords({ trayShown: true }, platformVocabulary("PC"));
  assert.equal(tray.heading, "Wendlefax keeps running");
  assert.match(tray.text, /^When this window is closed, Wendlefax keeps running in the notification area, by the clock\. Click its icon there/);
});

test("Vistrel's refusal words", () => {
  assert.equal(vistrelOpenRefusal("vistrel_bundle_unavailable"), "This build does not include Vistrel yet.");
  assert.equal(vistrelOpenRefusal("x: vistrel_bundle_invalid: digest"), "Vistrel's bundled files did not pass their integrity check.");
  assert.equal(vistrelOpenRefusal("window busy"), "Vistrel could not open: window busy");
});

function fakeButton(label) {
  const classes = new Set();
  return {
    textContent: label,
    classList: {
      add: (name) => classes.add(name),
      remove: (name) => classes.delete(name),
      contains: (name) => classes.has(name),
    },
  };
}

test("two taps within 6 s stop once; one tap restores the label after 6.05 s", async () => {
  const clock = createFakeClock(1000);
  const button = fakeButton("Stop everything now");
  let stops = 0;
  const press = () => armAndStop(button, clock.env, () => (stops += 1));

  assert.equal(press(), "armed");
  assert.equal(button.textContent, "Tap again to stop Wendlefax on this machine");
  await clock.advance(6049);
  assert.equal(button.classList.contains("armed"), true);
  await clock.advance(1);
  assert.equal(button.textContent, "Stop everything now");
  assert.equal(button.classList.contains("armed"), false);
  assert.equal(stops, 0);

  assert.equal(press(), "armed");
  await clock.advance(6000);
  assert.equal(press(), "stopping", "the arming time not passed");
  assert.equal(stops, 1);
  assert.equal(button.textContent, "Stop everything now");
  await clock.advance(100);
  assert.equal(press(), "armed", "after a stop the next tap arms again");
  assert.equal(stops, 1);
});

test("a re-arming keeps the label against an older restore", async () => {
  const clock = createFakeClock(0);
  const button = fakeButton("Stop everything now");
  const press = () => armAndStop(button, clock.env, () => {});
  press();
  await clock.advance(6020); // the arming lapsed, its restore has not fired yet
  assert.equal(press(), "armed");
  await clock.advance(40); // the first restore fires now and must leave the new arming alone
  assert.equal(button.textContent, "Tap again to stop Wendlefax on this machine");
  await clock.advance(6050);
  assert.equal(button.textContent, "Stop everything now");
});

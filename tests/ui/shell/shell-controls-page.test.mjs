// The shell's controls on the real markup: the notifications switch, start at login, the
// Updates section with the Surface's update banner, and a link that asks for the
// notifications card.

import { test } from "node:test";
import assert from "node:assert/strict";

import { startOnMarkup } from "../support/page-harness.mjs";
import {
  autostartPanelShown,
  autostartTickOnShow,
  notificationsLine,
} from "../../../ui/modules/shell/shell-controls.js";
import { autostartWords } from "../../../ui/modules/agent/consent-policy.js";
import { platformVocabulary } from "../../../ui/modules/common/strings.js";

const SETUP_TARGET = Object.freeze({ nodeId: "node-1", poolId: "pool-1", socketPath: "/run/a.sock" });

const IDENTITY = Object.freeze({
  platform: "Linux machine",
  identityPointerPresent: true,
  setupTarget: SETUP_TARGET,
  config: { autostart: null, lanEnabled: true },
  daemonLaunchAgentInstalled: false,
});

const STAGED = Object.freeze({ path: "/state/package-update/staging/wendlefax_0.1.50.deb", sha256: "a".repeat(60) + "beef", packageVersion: "0.1.50" });

const STATUS = Object.freeze({
  status: "ok",
  nodeId: "node-1",
  identity: { nodeId: "node-1" },
  packageUpdate: { state: "idle", supported: true, lastCheck: { code: "absent" }, staged: STAGED },
});

test("the switch's words and the start-at-login panel's choices", () => {
  assert.equal(notificationsLine(true), "Notifications are on. Wendlefax tells you about each thing once.");
  assert.equal(notificationsLine("true"), "Notifications are off. Wendlefax tells you nothing.");
  const shown = (fields) =>
    autostartPanelShown({ inPool: true, configAutostart: true, shownBefore: false, serviceInstalled: true, ...fields });
  assert.equal(shown({}), false, "a settled choice with the service installed needs no panel");
  assert.equal(shown({ configAutostart: null }), true);
  assert.equal(shown({ configAutostart: undefined }), true);
  assert.equal(shown({ serviceInstalled: false }), true);
  assert.equal(shown({ shownBefore: true }), true);
  assert.equal(shown({ inPool: false, configAutostart: null }), false);
  assert.equal(autostartTickOnShow(null, true), true);
  assert.equal(autostartTickOnShow(false, false), false);
  assert.equal(
    autostartWords({ receipt: { status: "dry-run" } }, true, platformVocabulary("Linux machine")),
    "autostart: activation rendered in dry-run mode (nothing written into your systemd user session)",
  );
});

test("the notifications switch reads at start, writes with Apply and says a failure", async () => {
  const page = startOnMarkup({
    app_notifications_read: [true, true],
    app_notifications_set: [false, new Error("/home/p/.local/share/wendlefax/config/notifications-on: Is a directory")],
  });
  await page.started.settled;
  const box = page.byId("notifications-checkbox");
  assert.equal(box.checked, true);
  assert.equal(page.text("notifications-outcome"), "Notifications are on. Wendlefax tells you about each thing once.");
  box.click();
  await page.press("notifications-apply-button");
  assert.deepEqual(page.named("app_notifications_set").map((c) => c.payload), [{ on: false }]);
  assert.equal(box.checked, false);
  assert.equal(page.text("notifications-outcome"), "Notifications are off. Wendlefax tells you nothing.");
  await page.press("notifications-apply-button");
  assert.equal(page.named("app_notifications_read").length, 2, "a failed write reads again");
  assert.equal(box.checked, true, "the box shows what reads back");
  assert.equal(
    page.text("notifications-outcome"),
    "Your notifications answer could not be read or written: /home/p/.local/share/wendlefax/config/notifications-on: Is a directory",
  );

  const unread = startOnMarkup({ app_notifications_read: new Error("the shell bridge is unavailable") });
  await unread.started.settled;
  assert.equal(unread.byId("notifications-checkbox").checked, false);
  assert.equal(
    unread.text("notifications-outcome"),
    "Your notifications answer could not be read or written: the shell bridge is unavailable",
  );
});

test("a link to the notifications opens This device and scrolls to the card's heading", async () => {
  const page = startOnMarkup({ app_window_state: { mode: "with-tray", panel: "notifications" } });
  await page.started.settled;
  assert.equal(page.doc.querySelector('.depth-section[data-section="device"]').hidden, false);
  assert.equal(page.text("notifications-heading"), "Notifications");
  assert.deepEqual(page.doc.scrolledTo.slice(-1), ["notifications-heading"]);
});

test("start at login shows for an unsettled choice and applies against the identity's target", async () => {
  const page = startOnMarkup({
    app_identity: IDENTITY,
    app_autostart_set: [{ enabled: true, lanEnabled: true, receipt: { trayAutostart: true } }, new Error("pool_ceremony_busy: a join runs")],
  });
  await page.started.settled;
  const panel = page.byId("autostart-panel");
  assert.equal(panel.hidden, false);
  assert.equal(page.byId("autostart-checkbox").checked, false, "nothing is ticked by default");
  page.byId("autostart-checkbox").click();
  const identityReads = page.named("app_identity").length;
  await page.press("autostart-apply-button");
  assert.deepEqual(page.named("app_autostart_set").map((c) => c.payload), [
    { enabled: true, lanEnabled: true, expectedTarget: SETUP_TARGET },
  ]);
  const words =
    "autostart on: the daemon service is in your systemd user session and the app autostart entry is written, so it will start at your next login";
  assert.equal(page.text("autostart-outcome"), words);
  assert.deepEqual(page.rows("setup-outcome"), [words]);
  assert.equal(page.named("app_identity").length, identityReads + 1, "the identity is read again");
  await page.press("autostart-apply-button");
  assert.equal(page.text("autostart-outcome"), "autostart: pool_ceremony_busy: a join runs");

  // While the identity is being read again, its target is not trusted.
  page.table.app_identity = () => new Promise(() => {});
  page.started.identity.refreshIdentity();
  await page.press("autostart-apply-button");
  assert.equal(page.named("app_autostart_set").length, 2);
  assert.equal(page.text("autostart-outcome"), "This machine's settings changed or are unreadable; refresh before applying");
});

test("an update press says its sentence and reads the status again", async () => {
  const page = startOnMarkup({
    app_identity: IDENTITY,
    control_status: STATUS,
    control_package_update_check: [{ status: "ok" }, { status: "refused", code: "update_lane_busy" }],
  });
  await page.started.settled;
  assert.equal(page.byId("update-apply-button").hidden, true, "a Linux machine updates by its package");
  assert.equal(page.byId("package-update-install-button").disabled, false);
  assert.match(page.text("updates-line"), /^the update lane carries no Wendlefax package for this machine yet · Wendlefax 0\.1\.50 downloaded and verified \(sha256 …beef\)/);
  const reads = page.named("control_status").length;
  await page.press("update-check-button");
  assert.equal(
    page.text("updates-outcome"),
    "asking the update lane for a newer Wendlefax for this machine… — queued for the daemon's next tick",
  );
  assert.equal(page.named("control_status").length, reads + 1);
  await page.press("update-check-button");
  assert.equal(page.text("updates-outcome"), "the daemon refused (update_lane_busy)");
  assert.equal(page.named("control_status").length, reads + 2);
});

test("the update banner installs the staged package and opens Depth › Updates", async () => {
  const page = startOnMarkup({
    app_identity: IDENTITY,
    control_status: STATUS,
    control_package_update_install: { status: "installed", hubRestarted: true, daemonRestarted: true },
  });
  await page.started.settled;
  const mainAction = page.started.surface.mainAction();
  mainAction.decide();
  assert.equal(mainAction.updateKind(), "package");
  assert.equal(page.byId("surface-update").hidden, false);
  const reads = page.named("control_status").length;
  await page.press("surface-update-button");
  assert.equal(page.named("control_package_update_install").length, 1);
  assert.equal(page.byId("depth").hidden, false);
  assert.equal(page.doc.querySelector('.depth-section[data-section="updates"]').hidden, false);
  assert.equal(
    page.text("updates-outcome"),
    "Wendlefax 0.1.50 is installed; this machine's hub restarted on it first; this machine's daemon restarted on it; open Wendlefax again to finish",
  );
  assert.equal(page.byId("update-relaunch").hidden, false);
  assert.equal(page.named("control_status").length, reads + 1);
  mainAction.decide();
  assert.equal(page.byId("surface-update-button").hidden, true, "a relaunch waits: nothing more to install");
});

test("Install update without a staged package says so and installs nothing", async () => {
  const page = startOnMarkup({
    app_identity: IDENTITY,
    control_status: { ...STATUS, packageUpdate: { state: "idle", supported: true } },
  });
  await page.started.settled;
  await page.started.updates.installPackageUpdate();
  assert.equal(page.text("updates-outcome"), "nothing is downloaded and verified yet — Download & verify first");
  assert.equal(page.named("control_package_update_install").length, 0);
});

test("before the platform is known the buttons drive the daemon's own updates", async () => {
  const page = startOnMarkup({
    app_identity: new Error("the shell bridge is unavailable"),
    control_status: { status: "ok", updates: { staged: { agentVersion: "0.2.0", releaseSequence: 52 } }, software: { launchedVia: "login" } },
    control_update_apply: { status: "ok" },
  });
  await page.started.settled;
  assert.equal(page.byId("update-apply-button").hidden, false);
  assert.equal(page.byId("update-apply-button").disabled, false);
  await page.press("update-apply-button");
  assert.equal(page.text("updates-outcome"), "restarting into 0.2.0 · sequence 52…");
  page.table.control_status = {
    status: "ok",
    software: { agentVersion: "0.2.0", releaseSequence: 52, launchedVia: "restart" },
  };
  await page.clock.advance(3000);
  assert.equal(page.text("updates-outcome"), "running 0.2.0 · sequence 52 (launched via restart)");
});

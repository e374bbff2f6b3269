// Two of the shell's controls in Depth › This device: the notifications switch (read once at
// start, written with Apply) and the start-at-login panel, which shows once this device is in
// a pool and its choice is not settled yet. The words and decisions live in
// shell-controls.js; start at login itself is the setup panel's `applyAutostart`.

import { identityInPool } from "../agent/identity.js";
import { notificationsTicked } from "../common/decisions.js";
import {
  autostartPanelShown,
  autostartTickOnShow,
  notificationsFailure,
  notificationsLine,
} from "./shell-controls.js";
import { describeError } from "../common/wording.js";

export const SHELL_CONTROLS_IDS = Object.freeze({
  notificationsHeading: "notifications-heading",
  notificationsBox: "notifications-checkbox",
  notificationsApply: "notifications-apply-button",
  notificationsOutcome: "notifications-outcome",
  autostartPanel: "autostart-panel",
  autostartBox: "autostart-checkbox",
  autostartApply: "autostart-apply-button",
  autostartOutcome: "autostart-outcome",
  setupLog: "setup-outcome",
});

const ids = SHELL_CONTROLS_IDS;

// `applyAutostart(enabled, lanEnabled, target)` is the setup panel's writer; it shows its
// words in the panel's outcome line and answers { ok, words }.
export function createShellControlsView({
  doc, invoke, element, setText, lastIdentity, lastStatus, applyAutostart,
}) {
  let autostartShownBefore = false;

  function showNotifications(answer) {
    element(ids.notificationsBox).checked = notificationsTicked(answer);
    setText(ids.notificationsOutcome, notificationsLine(answer));
  }

  function readNotifications() {
    return invoke("app_notifications_read").then(
      (answer) => showNotifications(answer),
      (error) => {
        element(ids.notificationsBox).checked = false;
        setText(ids.notificationsOutcome, notificationsFailure(describeError(error)));
      },
    );
  }

  async function applyNotifications() {
    const on = element(ids.notificationsBox).checked === true;
    try {
      showNotifications(await invoke("app_notifications_set", { on }));
    } catch (error) {
      await readNotifications();
      setText(ids.notificationsOutcome, notificationsFailure(describeError(error)));
    }
  }

  // Shows or hides the start-at-login panel from the last readings; called after every taken
  // identity and status answer.
  function renderAutostart() {
    const identity = lastIdentity();
    const panel = element(ids.autostartPanel);
    const shown = autostartPanelShown({
      inPool: identity !== null && identityInPool(lastStatus(), identity),
      configAutostart: identity?.config?.autostart,
      shownBefore: autostartShownBefore,
      serviceInstalled: identity?.daemonLaunchAgentInstalled,
    });
    const appearing = shown && panel.hidden === true;
    panel.hidden = !shown;
    if (!shown) return;
    autostartShownBefore = true;
    const tick = autostartTickOnShow(
      identity?.config?.autostart,
      identity?.daemonLaunchAgentInstalled,
    );
    if (appearing && tick) element(ids.autostartBox).checked = true;
  }

  function logLine(words) {
    const entry = doc.createElement("p");
    entry.textContent = words;
    element(ids.setupLog).appendChild(entry);
  }

  async function applyAutostartPanel() {
    const identity = lastIdentity();
    const result = await applyAutostart(
      element(ids.autostartBox).checked === true,
      identity?.config?.lanEnabled === true,
      identity?.setupTarget ?? null,
    );
    logLine(result.words);
    return result;
  }

  function wireShellControls() {
    element(ids.notificationsApply).addEventListener("click", () => applyNotifications());
    element(ids.autostartApply).addEventListener("click", () => applyAutostartPanel());
  }

  return {
    wireShellControls,
    readNotifications,
    applyNotifications,
    renderAutostart,
    applyAutostartPanel,
  };
}

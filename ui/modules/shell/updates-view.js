// Depth › Updates on the page: the line of what the update lane last found, the buttons that
// check, download, install, restart and roll back, and the outcome of each press. Every press
// reads the daemon's status again afterwards. The Surface's update banner runs the same
// writers by kind (`install`). The decisions and words live in updates.js.

import { installsOwnUpdates, packageUpdateThroughDaemon } from "../common/strings.js";
import {
  APP_UPDATE_STAGE_PENDING,
  appInstallWords,
  daemonUpdateLine,
  NO_APP_UPDATE_STAGED,
  NOTHING_STAGED,
  packageInstallWords,
  packageUpdateLine,
  restartProgress,
  restartTarget,
  stagedAppUpdate,
  stagedPackage,
  updateButtons,
  updateVerb,
  updateVerbWords,
} from "./updates.js";

export const UPDATES_PANEL_IDS = Object.freeze({
  line: "updates-line",
  outcome: "updates-outcome",
  relaunch: "update-relaunch",
  check: "update-check-button",
  stage: "update-stage-button",
  packageInstall: "package-update-install-button",
  apply: "update-apply-button",
  rollback: "update-rollback-button",
  restart: "update-restart-button",
  appRow: "app-update-row",
  appStage: "app-update-stage-button",
  appInstall: "app-update-install-button",
});

const ids = UPDATES_PANEL_IDS;

const VERB_BUTTONS = Object.freeze(["check", "stage", "apply", "rollback", "restart"]);

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

export function createUpdatesView({
  invoke, element, setText, clock, lastStatus, platformWord, refreshStatus, vocabulary,
}) {
  // A restart the daemon was asked for: what it restarts into and when it was asked.
  let pendingRestart = null;

  function packageLane() {
    return packageUpdateThroughDaemon(platformWord());
  }

  function say(words) {
    setText(ids.outcome, words);
  }

  // Redraws the line and the buttons from the last status and the platform word.
  function renderUpdates() {
    const status = lastStatus();
    const lane = packageLane();
    setText(
      ids.line,
      lane
        ? packageUpdateLine(status?.packageUpdate, vocabulary().packageInstall)
        : daemonUpdateLine(status?.updates),
    );
    const buttons = updateButtons(status, lane);
    for (const [name, view] of Object.entries(buttons)) {
      const button = element(ids[name]);
      button.hidden = !view.shown;
      button.disabled = !view.enabled;
    }
    element(ids.appRow).hidden = !installsOwnUpdates(platformWord());
    element(ids.appInstall).disabled = stagedAppUpdate(status) === null;
  }

  // Each taken status answer: redraw, and let a pending restart end its wait.
  function renderStatus(answer) {
    renderUpdates();
    if (pendingRestart === null) return;
    const words = restartProgress(answer?.software, pendingRestart.since, clock.now());
    if (words === null) return;
    pendingRestart = null;
    say(words);
  }

  function origin() {
    const status = lastStatus();
    return status?.packageUpdate?.origin ?? status?.updates?.origin ?? null;
  }

  // One verb button's press: the pending words, the command, its words, then the status.
  async function pressVerb(button) {
    const verb = updateVerb(button, packageLane());
    if (verb === null) return;
    const target = restartTarget(button, lastStatus()?.updates);
    say(verb.pending);
    const outcome = await settle(invoke(verb.command));
    if (outcome.status === "fulfilled" && outcome.value?.status === "ok" && target !== null) {
      pendingRestart = { target, since: clock.now() };
    }
    say(updateVerbWords(outcome, verb.pending, target, origin()));
    refreshStatus();
  }

  async function installPackageUpdate() {
    const staged = stagedPackage(lastStatus());
    if (staged === null) {
      say(NOTHING_STAGED);
      return;
    }
    say(vocabulary().packageInstalling);
    const outcome = await settle(invoke("control_package_update_install"));
    say(packageInstallWords(outcome, staged.version));
    if (outcome.status === "fulfilled" && outcome.value?.status === "installed") {
      const relaunch = element(ids.relaunch);
      relaunch.textContent =
        `Wendlefax ${staged.version} is installed — open Wendlefax again to finish`;
      relaunch.hidden = false;
    }
    refreshStatus();
  }

  async function stageAppUpdate() {
    say(APP_UPDATE_STAGE_PENDING);
    const outcome = await settle(invoke("control_app_update_stage"));
    say(updateVerbWords(outcome, APP_UPDATE_STAGE_PENDING, null, origin()));
    refreshStatus();
  }

  async function installAppUpdate() {
    const staged = stagedAppUpdate(lastStatus());
    if (staged === null) {
      say(NO_APP_UPDATE_STAGED);
      return;
    }
    const outcome = await settle(invoke("control_app_update_install", staged));
    say(appInstallWords(outcome));
    refreshStatus();
  }

  // The banner's install by kind: the same writer as the section's own button.
  function install(kind) {
    if (kind === "app") return installAppUpdate();
    if (kind === "package") return installPackageUpdate();
    if (kind === "daemon") return pressVerb("apply");
    return Promise.resolve();
  }

  function wireUpdates() {
    for (const button of VERB_BUTTONS) {
      element(ids[button]).addEventListener("click", () => pressVerb(button));
    }
    element(ids.packageInstall).addEventListener("click", () => installPackageUpdate());
    element(ids.appStage).addEventListener("click", () => stageAppUpdate());
    element(ids.appInstall).addEventListener("click", () => installAppUpdate());
    renderUpdates();
  }

  return {
    wireUpdates,
    renderUpdates,
    renderStatus,
    install,
    pressVerb,
    installPackageUpdate,
    installAppUpdate,
  };
}

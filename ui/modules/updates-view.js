// Depth › Updates on the page: the line of what the update lane last found, the buttons that
// check, download, install, restart and roll back, and the outcome of each press. Every press
// reads the daemon's status again afterwards. The Surface's update banner runs the same
// writers by kind (`install`). The decisions and words live in updates.js.

import { installsOwnUpdates, packageUpdateThroughDaemon } from "./strings.js";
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

export function createUpdatesPanel(page) {
  // A restart the daemon was asked for: what it restarts into and when it was asked.
  let pendingRestart = null;

  function packageLane() {
    return packageUpdateThroughDaemon(page.platformWord());
  }

  function say(words) {
    page.setText(ids.outcome, words);
  }

  // Redraws the line and the buttons from the last status and the platform word.
  function renderUpdates() {
    const status = page.lastStatus();
    const lane = packageLane();
    page.setText(
      ids.line,
      lane
        ? packageUpdateLine(status?.packageUpdate, page.vocabulary().packageInstall)
        : daemonUpdateLine(status?.updates),
    );
    const buttons = updateButtons(status, lane);
    for (const [name, view] of Object.entries(buttons)) {
      const button = page.element(ids[name]);
      button.hidden = !view.shown;
      button.disabled = !view.enabled;
    }
    page.element(ids.appRow).hidden = !installsOwnUpdates(page.platformWord());
    page.element(ids.appInstall).disabled = stagedAppUpdate(status) === null;
  }

  // Each taken status answer: redraw, and let a pending restart end its wait.
  function renderStatus(answer) {
    renderUpdates();
    if (pendingRestart === null) return;
    const words = restartProgress(answer?.software, pendingRestart.since, page.now());
    if (words === null) return;
    pendingRestart = null;
    say(words);
  }

  function origin() {
    const status = page.lastStatus();
    return status?.packageUpdate?.origin ?? status?.updates?.origin ?? null;
  }

  // One verb button's press: the pending words, the command, its words, then the status.
  async function pressVerb(button) {
    const verb = updateVerb(button, packageLane());
    if (verb === null) return;
    const target = restartTarget(button, page.lastStatus()?.updates);
    say(verb.pending);
    const outcome = await settle(page.call(verb.command));
    if (outcome.status === "fulfilled" && outcome.value?.status === "ok" && target !== null) {
      pendingRestart = { target, since: page.now() };
    }
    say(updateVerbWords(outcome, verb.pending, target, origin()));
    page.refreshStatus();
  }

  async function installPackageUpdate() {
    const staged = stagedPackage(page.lastStatus());
    if (staged === null) {
      say(NOTHING_STAGED);
      return;
    }
    say(page.vocabulary().packageInstalling);
    const outcome = await settle(page.call("control_package_update_install"));
    say(packageInstallWords(outcome, staged.version));
    if (outcome.status === "fulfilled" && outcome.value?.status === "installed") {
      const relaunch = page.element(ids.relaunch);
      relaunch.textContent =
        `Wendlefax ${staged.version} is installed — open Wendlefax again to finish`;
      relaunch.hidden = false;
    }
    page.refreshStatus();
  }

  async function stageAppUpdate() {
    say(APP_UPDATE_STAGE_PENDING);
    const outcome = await settle(page.call("control_app_update_stage"));
    say(updateVerbWords(outcome, APP_UPDATE_STAGE_PENDING, null, origin()));
    page.refreshStatus();
  }

  async function installAppUpdate() {
    const staged = stagedAppUpdate(page.lastStatus());
    if (staged === null) {
      say(NO_APP_UPDATE_STAGED);
      return;
    }
    const outcome = await settle(page.call("control_app_update_install", staged));
    say(appInstallWords(outcome));
    page.refreshStatus();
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
      page.element(ids[button]).addEventListener("click", () => pressVerb(button));
    }
    page.element(ids.packageInstall).addEventListener("click", () => installPackageUpdate());
    page.element(ids.appStage).addEventListener("click", () => stageAppUpdate());
    page.element(ids.appInstall).addEventListener("click", () => installAppUpdate());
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

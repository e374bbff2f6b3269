// The Updates section's decisions and words: which lane the buttons drive, which buttons show
// and may be pressed, the line that says what the update lane last found, and the sentence
// each press leaves behind. Pure: the daemon's status and answers go in, words come out.
//
// On a PC or a Linux machine a newer Wendlefax comes as a package through the daemon's update
// lane; elsewhere (and before the platform is known) the buttons drive the daemon's own
// update origin.

import { isObject } from "../common/values.js";
import { describeError, megabytes } from "../common/wording.js";

export const RESTART_WAIT_MILLISECONDS = 60_000;

// Each button of the section: its command in the package lane and in the daemon lane, and
// the words shown while it is pending. A button without a command in a lane is hidden there.
export const UPDATE_BUTTONS = Object.freeze({
  check: Object.freeze({
    package: "control_package_update_check",
    packagePending: "asking the update lane for a newer Wendlefax for this machine…",
    daemon: "control_update_check",
    daemonPending: "asking the update origin for signed release metadata…",
  }),
  stage: Object.freeze({
    package: "control_package_update_stage",
    packagePending: "downloading and verifying the newer Wendlefax…",
    daemon: "control_update_stage",
    daemonPending: "downloading and verifying the newer daemon…",
  }),
  apply: Object.freeze({
    daemon: "control_update_apply",
    daemonPending: "installing the verified daemon…",
  }),
  rollback: Object.freeze({
    daemon: "control_update_rollback",
    daemonPending: "rolling back to the previous daemon…",
  }),
  restart: Object.freeze({
    daemon: "control_update_restart",
    daemonPending: "restarting the daemon…",
  }),
});

export const APP_UPDATE_STAGE_PENDING = "fetching the newer Wendlefax app…";
export const NOTHING_STAGED =
  "nothing is downloaded and verified yet — Download & verify first";
export const NO_APP_UPDATE_STAGED =
  "no app update is fetched and checked yet — Fetch app update first";

// The command and pending words of a button in a lane, or null when it has none there.
export function updateVerb(button, packageLane) {
  const entry = UPDATE_BUTTONS[button];
  const lane = packageLane ? "package" : "daemon";
  if (!entry?.[lane]) return null;
  return { command: entry[lane], pending: entry[`${lane}Pending`] };
}

function text(value, otherwise) {
  if (typeof value === "string" && value !== "") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return otherwise;
}

function versionAndSequence(entry, otherwise) {
  return `${text(entry?.agentVersion, otherwise)} · sequence ${text(entry?.releaseSequence, "?")}`;
}

// What Install & restart, Roll back and Restart daemon restart into, from the status's
// `updates`; null for the other buttons.
export function restartTarget(button, updates) {
  if (button === "apply") return versionAndSequence(updates?.staged, "the staged daemon");
  if (button === "rollback") return versionAndSequence(updates?.previous, "the previous daemon");
  if (button === "restart") return "the installed daemon";
  return null;
}

// The sentence for a daemon that answers "update_lane_unix_only": this machine updates by
// running the newer installer itself.
export function unixOnlyWords(origin) {
  const at = typeof origin === "string" && origin !== "" ? ` at ${origin}` : "";
  return (
    "this machine updates through the Wendlefax installer: download the newer installer " +
    `from the update lane${at} and run it`
  );
}

// The words a settled update verb leaves in the section's outcome line.
export function updateVerbWords(settlement, pending, target, origin) {
  if (settlement.status === "rejected") return `updates: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (answer?.status !== "ok") {
    if (answer?.code === "update_lane_unix_only") return unixOnlyWords(origin);
    return `the daemon refused (${text(answer?.code, "?")})`;
  }
  if (answer.alreadyPending === true) return `${pending} (already queued)`;
  if (target !== null) return `restarting into ${target}…`;
  return `${pending} — queued for the daemon's next tick`;
}

const LAUNCHED_AFTER_A_RESTART = new Set(["restart", "rollback", "trampoline"]);

// While a restart is pending, each status reading may end the wait: the daemon says it was
// launched by a restart, or a minute passed without that. Gives the words that end the wait,
// or null while it goes on.
export function restartProgress(software, since, now) {
  const running = versionAndSequence(software, "?");
  const via = software?.launchedVia;
  if (typeof via === "string" && LAUNCHED_AFTER_A_RESTART.has(via)) {
    return `running ${running} (launched via ${via})`;
  }
  if (now - since >= RESTART_WAIT_MILLISECONDS) {
    return `came back as ${running} — the update did not take (see receipts)`;
  }
  return null;
}

function cause(check) {
  const words = check?.cause;
  return typeof words === "string" && words !== "" ? ` (${words})` : "";
}

function checkWords(view) {
  const check = isObject(view.lastCheck) ? view.lastCheck : null;
  const code = check?.code;
  const candidate = isObject(check?.candidate) ? check.candidate : {};
  let running = {};
  if (isObject(view.running)) running = view.running;
  else if (isObject(check?.running)) running = check.running;
  if (typeof code !== "string" || code === "") {
    return typeof view.nextCheckAt === "string" && view.nextCheckAt !== ""
      ? `no check yet — the next one at ${view.nextCheckAt}`
      : "no check yet — only when you click Check now (updates are off)";
  }
  switch (code) {
    case "available":
      return (
        `Wendlefax ${text(candidate.packageVersion, "?")} is available (sequence ` +
        `${text(candidate.releaseSequence, "?")}, ${megabytes(candidate.sizeBytes)}) — ` +
        "Download & verify fetches it"
      );
    case "up_to_date":
      return (
        `up to date — Wendlefax ${text(running.agentVersion, "?")} (sequence ` +
        `${text(running.releaseSequence, "?")}) is the newest the update lane signs`
      );
    case "not_newer":
      return (
        `this machine runs a newer Wendlefax (sequence ${text(running.releaseSequence, "?")}) ` +
        `than the update lane signs (sequence ${text(candidate.releaseSequence, "?")})`
      );
    case "same_sequence_different_build":
      return (
        "this machine runs a different build of the same release (sequence " +
        `${text(running.releaseSequence, "?")})`
      );
    case "absent":
      return "the update lane carries no Wendlefax package for this machine yet";
    case "unconfigured":
      return `this install names no update lane${cause(check)}, so nothing is checked`;
    case "failed":
      return `the last check failed${cause(check)}; nothing changed`;
    default:
      return `the update lane could not answer — ${code}${cause(check)}; nothing changed`;
  }
}

// The update check line on a PC or a Linux machine, from the status's `packageUpdate`.
// `installWords` are the platform's words for what Install update does.
export function packageUpdateLine(view, installWords) {
  if (!isObject(view) || view.state === "starting") {
    return "the package update has not reported yet";
  }
  if (view.supported === false) {
    return `this machine's package does not update here — ${reasonOf(view.reason)}`;
  }
  let line = checkWords(view);
  if (view.state === "checking") line += " · checking the update lane…";
  if (view.state === "staging") line += " · downloading and verifying…";
  if (isObject(view.staged)) {
    const digest = typeof view.staged.sha256 === "string" ? view.staged.sha256.slice(-4) : "?";
    line +=
      ` · Wendlefax ${text(view.staged.packageVersion, "?")} downloaded and verified ` +
      `(sha256 …${digest}) — ${installWords}`;
  }
  const outcome = isObject(view.lastOutcome) ? view.lastOutcome : null;
  if (typeof outcome?.code === "string" && outcome.code.startsWith("package_update_")) {
    line += ` · the last download was refused: ${outcome.code}${cause(outcome)}`;
  }
  return line;
}

// The daemon lane's line, from the status's `updates`.
export function daemonUpdateLine(updates) {
  if (!isObject(updates)) return "the daemon has not reported its updates yet";
  if (isObject(updates.staged)) {
    return (
      `the daemon ${versionAndSequence(updates.staged, "?")} is downloaded and verified — ` +
      "Install & restart installs it"
    );
  }
  if (isObject(updates.available)) {
    return (
      `the daemon ${text(updates.available.agentVersion, "?")} is available — ` +
      "Download & verify fetches it"
    );
  }
  return "no newer daemon is reported";
}

function reasonOf(value) {
  return typeof value === "string" && value !== "" ? value : "no reason was given";
}

// What an installed package says about the services it restarted.
export function packageInstalledWords(version, answer) {
  let hub = "";
  if (answer?.hubRestarted === true) hub = "; this machine's hub restarted on it first";
  else if (answer?.hubRestarted === false) {
    hub =
      `; this machine's hub did not restart (${reasonOf(answer.hubRestartError)}) — ` +
      "Restart the hub on the readiness card";
  }
  let daemon;
  if (answer?.daemonRestarted === true) daemon = "; this machine's daemon restarted on it";
  else if (answer?.daemonRestarted === false) {
    daemon =
      `; this machine's daemon did not restart (${reasonOf(answer.daemonRestartError)}) — ` +
      "it runs the new version from its next start";
  } else {
    daemon =
      "; this machine's daemon was not running as its service, so it was not started — it " +
      "runs the new version from its next start";
  }
  return `Wendlefax ${version} is installed${hub}${daemon}; open Wendlefax again to finish`;
}

// The words of a settled package install; `version` is the staged package's version.
export function packageInstallWords(settlement, version) {
  if (settlement.status === "rejected") return `update: ${describeError(settlement.reason)}`;
  const answer = settlement.value;
  if (answer?.status === "installed") return packageInstalledWords(version, answer);
  return `the installer answered ${text(answer?.status, "?")}`;
}

// The staged package's path and version in the last status, or null without a path.
export function stagedPackage(status) {
  const staged = status?.packageUpdate?.staged;
  if (!isObject(staged) || typeof staged.path !== "string" || staged.path === "") return null;
  return { path: staged.path, version: text(staged.packageVersion, "?") };
}

// The fetched app package's path and digest in the last status, or null without both.
export function stagedAppUpdate(status) {
  const staged = status?.updates?.appUpdate?.staged;
  if (!isObject(staged)) return null;
  const { path, sha256 } = staged;
  if (typeof path !== "string" || path === "" || typeof sha256 !== "string" || sha256 === "") {
    return null;
  }
  return { path, sha256 };
}

// Which buttons show and which may be pressed, from the last status and the lane.
export function updateButtons(status, packageLane) {
  const view = isObject(status?.packageUpdate) ? status.packageUpdate : {};
  const updates = isObject(status?.updates) ? status.updates : {};
  const daemon = !packageLane;
  return {
    check: { shown: true, enabled: true },
    stage: {
      shown: true,
      enabled: packageLane
        ? view.lastCheck?.code === "available" && view.state === "idle"
        : isObject(updates.available),
    },
    packageInstall: { shown: packageLane, enabled: isObject(view.staged) },
    apply: { shown: daemon, enabled: isObject(updates.staged) },
    rollback: { shown: daemon, enabled: isObject(updates.previous) },
    restart: { shown: daemon, enabled: true },
  };
}

// The installed app package's words: the platform installs it and asks on its own.
export function appInstallWords(settlement) {
  if (settlement.status === "rejected") return `update: ${describeError(settlement.reason)}`;
  return "the newer Wendlefax app is installing; open Wendlefax again once it is done";
}

// The page's words: the strings table the markup names by key, the Customize form's hold
// sentences, the beta label, and the platform vocabulary, which is the only place a
// platform's own machinery is named. The decisions that pick among these words live in
// decisions.js. No environment name, identifier or raw JSON belongs in these tables.

export const BRAND_NAME = "Wendlefax";
export const PUBLIC_BETA_WORDS = "(public beta)";
export const PUBLIC_BETA_NAME = `${BRAND_NAME} ${PUBLIC_BETA_WORDS}`;
export const AS_IS_WORDS = "provided as is, at your own risk";
export const DEVELOPMENT_BUILD_WORDS = "development build";

// The LAN grant as a noun inside a sentence.
export const SHARE_HERE_NOUN = "sharing models and files with your other computers here";

// The markup names a key in `data-string` (text) or `data-string-placeholder` (a hint).
export const PLAIN_WORDS = Object.freeze({
  grantContribute: "Contribute on",
  grantShare: "Share models and files with my other computers here",
  grantAutostart: "Start at login",
  joinCodePlaceholder: "six digits, or the code your hub machine made",
  statusDetails: "Details",
  customizeReading: "Reading this machine's settings…",
  menuContributeNotRead:
    "Contribute in the menu changed nothing: this machine's settings are still being read. " +
    "Try again in a moment.",
  menuContributeAnswerFirst:
    "Contribute in the menu changed nothing: answer Before you start first.",
  grantNotifications: "Tell me with notifications",
  notificationsOn: "Notifications are on. Wendlefax tells you about each thing once.",
  notificationsOff: "Notifications are off. Wendlefax tells you nothing.",
  notificationsUnread: "Your notifications answer could not be read or written:",
  windowOnlyLine:
    "This desktop shows no tray icon, so closing this window quits the app. Wendlefax " +
    "itself, if it is running, keeps running in the background.",
  launcherChatNote: "Ask your pool",
  launcherChatNoteNoPool: "Start a pool first",
  poolPillConnected: "Connected",
  poolPillNotReady: "Hub not ready",
  poolPillNoPool: "No pool yet",
  poolPillNoPoolTitle: "This machine is not in a pool yet: start one or join one below.",
  poolPillNotAnswering: "Hub not answering",
  stripPoolsOne: "{n} pool",
  stripPoolsMany: "{n} pools",
  stripReady: "{n} ready",
  stripBusy: "{n} busy",
  stripNoReading: "no reading",
  updateBannerApp:
    "A new version of the Wendlefax app is downloaded and checked, ready to install.",
  updateBannerPackage:
    "A new version of Wendlefax for this machine is downloaded and checked, ready to install.",
  updateBannerDaemon:
    "A new version of Wendlefax is downloaded and checked; installing it restarts Wendlefax " +
    "on this machine.",
});

// The words of a key, or undefined when the table lacks it (the element then stays as
// shipped). Only the table's own keys count, so "constructor" or "toString" find nothing.
export function stringFor(key) {
  return Object.hasOwn(PLAIN_WORDS, key) ? PLAIN_WORDS[key] : undefined;
}

// The words of a key with each `{name}` replaced by the text of values[name]. A placeholder
// without a value is left as it stands, so a missing value shows instead of vanishing.
export function wordsWith(key, values) {
  const words = stringFor(key);
  if (words === undefined) return undefined;
  return words.replace(/\{(\w+)\}/g, (whole, name) =>
    Object.hasOwn(values, name) ? String(values[name]) : whole,
  );
}

// The pools strip's count: "1 pool", "2 pools", "0 pools".
export function poolsCountWords(count) {
  return wordsWith(count === 1 ? "stripPoolsOne" : "stripPoolsMany", { n: count });
}

// A held Customize form's sentence by the case customizeHold chose.
export const CUSTOMIZE_HOLD_SENTENCES = Object.freeze({
  reading: PLAIN_WORDS.customizeReading,
  "no-pool":
    "This machine is not in a pool yet, so nothing here can be written. Create a pool under " +
    "Network, or join one under This device; these choices open once it is in one.",
  stopped:
    "Wendlefax is not running on this machine (start at login is off), so nothing here can " +
    "be written. Turn on Start Wendlefax automatically when I log in, under This device; " +
    "these choices open once Wendlefax answers.",
  "not-answering":
    "Wendlefax has not sent this machine's settings yet, so nothing here can be written. If " +
    "it has just started, these choices open by themselves once it does; if this stays, " +
    "Details on the status line shows what it last said.",
  unreadable:
    "Wendlefax could not read the choices saved on this machine, so nothing here is written " +
    "over them. Details on the status line shows what it read.",
});

// The sentence the status line's outcome shows for the tray's Contribute, or null when the
// step says nothing of its own ("already" does nothing; "write" reports the write).
export function trayContributeWords(step) {
  if (step === "answer-first") return PLAIN_WORDS.menuContributeAnswerFirst;
  if (step === "not-read") return PLAIN_WORDS.menuContributeNotRead;
  return null;
}

// A version as shown: none for a missing or blank one, the development words for 0.0.0 and
// its pre-releases, otherwise the version trimmed.
export function versionWords(version) {
  if (typeof version !== "string") return null;
  const trimmed = version.trim();
  if (trimmed === "") return null;
  if (trimmed === "0.0.0" || trimmed.startsWith("0.0.0-")) return DEVELOPMENT_BUILD_WORDS;
  return trimmed;
}

// The platform word: what this machine is called in every sentence that names it. Until
// the identity has been read it is "machine", which is none of the platforms.
export const PLATFORM_WORDS = Object.freeze(["Mac", "PC", "Linux machine"]);
export const UNREAD_PLATFORM_WORD = "machine";

export function platformWordOf(identity) {
  const platform = identity?.platform;
  return PLATFORM_WORDS.includes(platform) ? platform : UNREAD_PLATFORM_WORD;
}

const LINUX_REOPEN =
  "Choose Open Wendlefax in its menu there to open this window again, or Quit Wendlefax to " +
  "close the app. Quitting does not stop sharing: Stop everything now does.";
const LINUX_PACKAGE_INSTALL =
  "Install update asks for your password, installs it, and restarts this machine's hub " +
  "(where it runs one) and then its daemon on it; open Wendlefax again to finish";
const LINUX_PACKAGE_INSTALLING = "installing — the system asks for your password…";

const PC_VOCABULARY = Object.freeze({
  autostartItem: "logon task",
  servicesPlace: "Task Scheduler (as the person)",
  hubServices: "two logon tasks",
  trayPlace: "the notification area, by the clock",
  reopenWindow:
    "Click its icon there to open this window again (on Windows 11 it may be under the ^ " +
    "arrow), or right-click it and choose Quit Wendlefax to close the app. Quitting does not " +
    "stop sharing: Stop everything now does.",
  copyKeys: "Ctrl+C",
  defaultCustodyLabel: "windows-credential-manager-process-identity",
  installerPrompt: "Windows asks before the installer runs",
  installerName: "The installer",
  packageInstall:
    "Install update opens the installer: Windows asks before it runs and names the " +
    "publisher as unknown, because this build is not code-signed; Wendlefax closes while it " +
    "installs — open it again from the Start menu",
  packageInstalling: "opening the installer…",
});

// On Linux the application never installs its own updates, so the installer is not named.
const LINUX_VOCABULARY = Object.freeze({
  autostartItem: "autostart entry",
  servicesPlace: "your systemd user session",
  hubServices: "two systemd user units",
  trayPlace: "the system tray",
  reopenWindow: LINUX_REOPEN,
  copyKeys: "Ctrl+C",
  defaultCustodyLabel: "development-file-0600-only",
  installerPrompt: null,
  installerName: null,
  packageInstall: LINUX_PACKAGE_INSTALL,
  packageInstalling: LINUX_PACKAGE_INSTALLING,
});

const MAC_VOCABULARY = Object.freeze({
  autostartItem: "login item",
  servicesPlace: "your login domain",
  hubServices: "two LaunchAgents",
  trayPlace: "the menu bar",
  reopenWindow: LINUX_REOPEN,
  copyKeys: "⌘C",
  defaultCustodyLabel: "macos-login-keychain-current-user",
  installerPrompt: "macOS asks for your password",
  installerName: "Installer.app",
  packageInstall: LINUX_PACKAGE_INSTALL,
  packageInstalling: LINUX_PACKAGE_INSTALLING,
});

// A machine not yet identified speaks as a Mac, except that it names the copy keys the way
// most keyboards print them.
const UNREAD_VOCABULARY = Object.freeze({ ...MAC_VOCABULARY, copyKeys: "Ctrl+C" });

export function platformVocabulary(word) {
  switch (word) {
    case "PC":
      return PC_VOCABULARY;
    case "Linux machine":
      return LINUX_VOCABULARY;
    case "Mac":
      return MAC_VOCABULARY;
    default:
      return UNREAD_VOCABULARY;
  }
}

// Three facts that follow from the platform word.
export function installsOwnUpdates(word) {
  return word === "Mac";
}

export function runsOwnModelEngine(word) {
  return word !== "PC";
}

export function packageUpdateThroughDaemon(word) {
  return word === "PC" || word === "Linux machine";
}

const CUSTODY_WORDS = Object.freeze({
  "macos-login-keychain-current-user": "your login keychain",
  "macos-system-keychain-process-identity": "the system keychain",
  "windows-credential-manager-process-identity": "Windows Credential Manager",
  "development-file-0600-only":
    "a file under your Wendlefax folder that only your account can read",
});

// Where a credential is kept, from the custody label the daemon or the platform gives. A
// label this page does not know is said as it came; no label at all is "platform custody".
export function custodyWords(label) {
  if (label === null || label === undefined || label === "") return "platform custody";
  if (typeof label === "string" && Object.hasOwn(CUSTODY_WORDS, label)) {
    return CUSTODY_WORDS[label];
  }
  return String(label);
}

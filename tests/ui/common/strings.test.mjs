import { test } from "node:test";
import assert from "node:assert/strict";

import {
  CUSTOMIZE_HOLD_SENTENCES,
  PLAIN_WORDS,
  PUBLIC_BETA_NAME,
  custodyWords,
  installsOwnUpdates,
  packageUpdateThroughDaemon,
  platformVocabulary,
  platformWordOf,
  poolsCountWords,
  runsOwnModelEngine,
  stringFor,
  trayContributeWords,
  versionWords,
  wordsWith,
} from "../../../ui/modules/common/strings.js";

test("the strings table answers only its own keys", () => {
  assert.equal(stringFor("statusDetails"), "Details");
  assert.equal(stringFor("menuContributeNotRead"), PLAIN_WORDS.menuContributeNotRead);
  for (const key of ["constructor", "toString", "__proto__", "hasOwnProperty", "nope"]) {
    assert.equal(stringFor(key), undefined, key);
  }
  assert.ok(Object.isFrozen(PLAIN_WORDS));
});

test("the table holds no identifier, environment name or raw JSON", () => {
  for (const [key, words] of Object.entries(PLAIN_WORDS)) {
    assert.ok(!/ZELPH_|[{[]"|\b[0-9a-f]{8}-[0-9a-f]{4}/.test(words), key);
  }
});

test("placeholders are filled from values and kept when a value is missing", () => {
  assert.equal(wordsWith("stripReady", { n: 3 }), "3 ready");
  assert.equal(wordsWith("stripBusy", {}), "{n} busy");
  assert.equal(wordsWith("stripBusy", { n: "$&" }), "$& busy");
  assert.equal(wordsWith("missing-key", { n: 1 }), undefined);
  assert.equal(poolsCountWords(0), "0 pools");
  assert.equal(poolsCountWords(1), "1 pool");
  assert.equal(poolsCountWords(2), "2 pools");
});

test("the beta label and the tray's Contribute sentences", () => {
  assert.equal(PUBLIC_BETA_NAME, "Wendlefax (public beta)");
  assert.equal(
    trayContributeWords("answer-first"),
    "Contribute in the menu changed nothing: answer Before you start first.",
  );
  assert.equal(
    trayContributeWords("not-read"),
    "Contribute in the menu changed nothing: this machine's settings are still being read. Try again in a moment.",
  );
  assert.equal(trayContributeWords("already"), null);
  assert.equal(trayContributeWords("write"), null);
  assert.equal(CUSTOMIZE_HOLD_SENTENCES.reading, "Reading this machine's settings…");
});

test("versionWords", () => {
  const cases = [
    ["0.0.0-development", "development build"],
    ["0.0.0", "development build"],
    [" 0.0.0 ", "development build"],
    [" 0.1.49 ", "0.1.49"],
    ["0.0.01", "0.0.01"],
    ["1.2.3-rc.1", "1.2.3-rc.1"],
    ["   ", null],
    ["", null],
    [null, null],
    [undefined, null],
  ];
  for (const [version, expected] of cases) assert.equal(versionWords(version), expected, String(version));
});

test("the platform word comes only from a known platform", () => {
  const cases = [
    [{ platform: "Linux machine" }, "Linux machine"],
    [{ platform: "Mac" }, "Mac"],
    [{ platform: "PC" }, "PC"],
    [{ platform: "linux" }, "machine"],
    [{}, "machine"],
    [null, "machine"],
  ];
  for (const [identity, expected] of cases) assert.equal(platformWordOf(identity), expected);
});

test("the platform vocabulary by word", () => {
  const cases = [
    ["PC", "logon task", "the notification area, by the clock", "Ctrl+C", "Windows Credential Manager"],
    ["Linux machine", "autostart entry", "the system tray", "Ctrl+C", "a file under your Wendlefax folder that only your account can read"],
    ["Mac", "login item", "the menu bar", "⌘C", "your login keychain"],
    ["machine", "login item", "the menu bar", "Ctrl+C", "your login keychain"],
  ];
  for (const [word, item, trayPlace, copyKeys, custody] of cases) {
    const words = platformVocabulary(word);
    assert.equal(words.autostartItem, item, word);
    assert.equal(words.trayPlace, trayPlace, word);
    assert.equal(words.copyKeys, copyKeys, word);
    assert.equal(custodyWords(words.defaultCustodyLabel), custody, word);
  }
  // The Mac speaks the Linux words for reopening the window and for package updates.
  assert.equal(platformVocabulary("Mac").reopenWindow, platformVocabulary("Linux machine").reopenWindow);
  assert.equal(platformVocabulary("Linux machine").packageInstalling, "installing — the system asks for your password…");
  assert.equal(platformVocabulary("PC").packageInstalling, "opening the installer…");
  assert.equal(platformVocabulary("Linux machine").installerName, null);
  assert.equal(platformVocabulary("Mac").installerName, "Installer.app");
});

test("the three platform facts", () => {
  const cases = [
    ["Mac", true, true, false],
    ["PC", false, false, true],
    ["Linux machine", false, true, true],
    ["machine", false, true, false],
  ];
  for (const [word, selfUpdates, engine, throughDaemon] of cases) {
    assert.equal(installsOwnUpdates(word), selfUpdates, word);
    assert.equal(runsOwnModelEngine(word), engine, word);
    assert.equal(packageUpdateThroughDaemon(word), throughDaemon, word);
  }
});

test("custody words", () => {
  const cases = [
    ["macos-system-keychain-process-identity", "the system keychain"],
    ["windows-credential-manager-process-identity", "Windows Credential Manager"],
    ["tpm-sealed", "tpm-sealed"],
    ["toString", "toString"],
    ["", "platform custody"],
    [null, "platform custody"],
    [undefined, "platform custody"],
  ];
  for (const [label, expected] of cases) assert.equal(custodyWords(label), expected, String(label));
});

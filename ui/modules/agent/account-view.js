// The account pill in Depth's app bar and the account panel of Depth › This device: Link (the
// account page, opened by the native side and shown here as text to copy), Refresh (the
// daemon's account read) and Recovery code (shown once on screen and held nowhere else). The
// words live in account.js.

import {
  accountFromStatus,
  accountReadFailure,
  accountStatusWords,
  copyWords,
  linkFailure,
  linkWords,
  recoveryFailure,
  recoveryWords,
} from "./account.js";
import { revealClear } from "../common/view-dom.js";

export const ACCOUNT_PANEL_IDS = Object.freeze({
  pill: "account-pill",
  panel: "account-panel",
  state: "account-state",
  link: "account-link-button",
  refresh: "account-refresh-button",
  recovery: "account-recovery-button",
  linkOutcome: "account-link-outcome",
  linkBox: "account-link-box",
  linkUrl: "account-link-url",
  copy: "account-link-copy",
  copyOutcome: "account-link-copy-outcome",
  recoveryBox: "account-recovery-box",
  recoveryCode: "account-recovery-code",
  recoveryHide: "account-recovery-hide",
  recoveryOutcome: "account-recovery-outcome",
});

const ids = ACCOUNT_PANEL_IDS;

export const ACCOUNT_SECTION = "device";

// `options.clipboard` replaces the browser's clipboard (tests); without one the copy button
// stays hidden and the address is there to select by hand.
export function createAccountView({
  invoke, element, setText, clock, daemonConnected, lastStatus, refreshStatus, showDepthSection,
  clipboard: givenClipboard,
}) {
  const clipboard =
    givenClipboard !== undefined ? givenClipboard : (globalThis.navigator?.clipboard ?? null);
  const canCopy = typeof clipboard?.writeText === "function";

  // Writes the pill and the state line; a null part leaves what is shown.
  function show({ pill, state }) {
    if (pill !== null) setText(ids.pill, pill);
    if (state !== null) setText(ids.state, state);
  }

  // After every settled status read: the account the status names, or unavailable.
  function renderStatus() {
    show(accountFromStatus(lastStatus(), daemonConnected()));
  }

  async function refreshAccount() {
    const button = element(ids.refresh);
    button.disabled = true;
    try {
      show(accountStatusWords(await invoke("control_account_status")));
    } catch (error) {
      show(accountReadFailure(error));
    } finally {
      button.disabled = false;
    }
  }

  async function linkAccount() {
    const button = element(ids.link);
    const box = element(ids.linkBox);
    button.disabled = true;
    box.hidden = true;
    setText(ids.linkUrl, "");
    setText(ids.copyOutcome, "");
    setText(ids.linkOutcome, "asking the daemon for a link to the account page…");
    try {
      const link = linkWords(await invoke("control_account_link_code"), clock.now());
      setText(ids.linkOutcome, link.words);
      if (link.pageUrl !== null) {
        setText(ids.linkUrl, link.pageUrl);
        box.hidden = false;
      }
    } catch (error) {
      setText(ids.linkOutcome, linkFailure(error));
    } finally {
      button.disabled = false;
    }
  }

  async function copyLink() {
    const text = element(ids.linkUrl).textContent;
    if (!canCopy || text === "") return;
    let settlement;
    try {
      await clipboard.writeText(text);
      settlement = { status: "fulfilled" };
    } catch (reason) {
      settlement = { status: "rejected", reason };
    }
    setText(ids.copyOutcome, copyWords(settlement));
  }

  function hideRecoveryCode() {
    setText(ids.recoveryCode, "");
    element(ids.recoveryBox).hidden = true;
  }

  async function recoveryCode() {
    const button = element(ids.recovery);
    button.disabled = true;
    hideRecoveryCode();
    setText(ids.recoveryOutcome, "asking the daemon for a new recovery code…");
    try {
      const shown = recoveryWords(await invoke("control_account_recovery_code"));
      setText(ids.recoveryOutcome, shown.words);
      if (shown.code !== null) {
        setText(ids.recoveryCode, shown.code);
        element(ids.recoveryBox).hidden = false;
      }
    } catch (error) {
      setText(ids.recoveryOutcome, recoveryFailure(error));
    } finally {
      button.disabled = false;
    }
  }

  // The pill opens this panel and reads the status again.
  function openAccount() {
    showDepthSection(ACCOUNT_SECTION);
    revealClear(element(ids.panel), "start");
    refreshStatus();
  }

  function wireAccount() {
    element(ids.pill).addEventListener("click", () => openAccount());
    element(ids.link).addEventListener("click", () => linkAccount());
    element(ids.refresh).addEventListener("click", () => refreshAccount());
    element(ids.recovery).addEventListener("click", () => recoveryCode());
    element(ids.recoveryHide).addEventListener("click", () => {
      hideRecoveryCode();
      setText(ids.recoveryOutcome, "the code is hidden; this window no longer holds it");
    });
    const copy = element(ids.copy);
    copy.hidden = !canCopy;
    copy.addEventListener("click", () => copyLink());
  }

  return { wireAccount, renderStatus, refreshAccount, openAccount };
}

// The decisions and words of two of the shell's controls in Depth › This device: the
// notifications switch and the start-at-login panel. Pure: readings in, words and choices out.

import { notificationsTicked } from "../common/decisions.js";
import { PLAIN_WORDS } from "../common/strings.js";

// The notifications line for what the application read back.
export function notificationsLine(answer) {
  return notificationsTicked(answer) ? PLAIN_WORDS.notificationsOn : PLAIN_WORDS.notificationsOff;
}

export function notificationsFailure(error) {
  return `${PLAIN_WORDS.notificationsUnread} ${error}`;
}

// Whether the start-at-login panel shows: only while this device is in a pool, and then when
// the configuration does not know the choice yet, when the panel showed before in this page's
// life, or when the daemon's user service is reported not installed.
export function autostartPanelShown({ inPool, configAutostart, shownBefore, serviceInstalled }) {
  if (inPool !== true) return false;
  return (
    configAutostart === null ||
    configAutostart === undefined ||
    shownBefore === true ||
    serviceInstalled === false
  );
}

// Whether the panel, as it comes into view, ticks its switch: when the configuration says
// start at login is on or the daemon's user service is installed. Otherwise the person's own
// tick is left alone.
export function autostartTickOnShow(configAutostart, serviceInstalled) {
  return configAutostart === true || serviceInstalled === true;
}

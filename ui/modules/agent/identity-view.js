// This machine's identity on the page: the identity reading with its epoch (app_identity,
// every 30 s and after each setup change) and the "This device" card drawn from it and the
// daemon's status: the identity line, the trust chip and the join panel's visibility.

import { createReading } from "../common/polling.js";
import {
  identityFailureLine,
  identityLine,
  joinPanelShown,
  trustChip,
} from "./identity.js";

export const IDENTITY_PANEL_IDS = Object.freeze({
  line: "identity-line",
  chip: "trust-chip",
  detail: "trust-detail",
  joinPanel: "join-panel",
});

const ids = IDENTITY_PANEL_IDS;

export function createIdentityView({
  invoke, element, setText, clock, lastStatus, onIdentityTaken, platformWord, readingsChanged,
}) {
  // The last failure of a current read: the line shows it until an answer is taken, while
  // the previous snapshot stays for the chip.
  let failure = null;

  const reading = createReading({
    read: () => invoke("app_identity"),
    isValid: () => true,
    onBegin: () => readingsChanged(),
    onTaken: (answer) => {
      failure = null;
      onIdentityTaken(answer);
    },
    onRefused: (error) => {
      failure = error;
    },
    onSettled: () => {
      readingsChanged();
      renderIdentity();
    },
  });

  // Draws the card from the last readings; called after every settled identity read and every
  // taken status answer.
  function renderIdentity() {
    const status = lastStatus();
    const snapshot = reading.last;
    const line =
      failure !== null
        ? identityFailureLine(failure)
        : identityLine(status, snapshot, platformWord(), clock.now());
    setText(ids.line, line);
    const chip = trustChip(status, snapshot);
    setText(ids.chip, chip.chip);
    setText(ids.detail, chip.detail);
    element(ids.joinPanel).hidden = !joinPanelShown(status, snapshot);
  }

  return {
    reading,
    refreshIdentity: () => reading.refresh(),
    renderIdentity,
  };
}

// The Network card's hub identity line and its "Test connection" button. The hub health is read
// by the Surface (for the pool pill); every reading that is still the latest one comes here,
// redraws the line and hands the pool to the other panels that follow it.

import {
  TESTING_CONNECTION,
  deviceClause,
  hubIdentityLine,
  testConnectionWords,
} from "./hub-identity.js";

export const HUB_IDENTITY_IDS = Object.freeze({
  line: "hub-identity",
  test: "test-connection-button",
  outcome: "network-outcome",
});

const ids = HUB_IDENTITY_IDS;

// `readHubHealth()` reads the hub health and gives its settlement; `afterTest()` runs after a
// connection test (the roster is read again).
export function createHubIdentityView({ element, setText, lastStatus, readHubHealth, afterTest }) {
  let last = null;
  let testing = false;

  function render() {
    if (last !== null) setText(ids.line, hubIdentityLine(last, deviceClause(lastStatus())));
  }

  // One hub health reading that is still the latest one.
  function take(settlement) {
    last = settlement;
    render();
  }

  async function testConnection() {
    if (testing) return;
    testing = true;
    const button = element(ids.test);
    button.disabled = true;
    setText(ids.outcome, TESTING_CONNECTION);
    try {
      const settlement = await readHubHealth();
      setText(ids.outcome, testConnectionWords(settlement));
      afterTest?.();
    } finally {
      testing = false;
      button.disabled = false;
    }
  }

  function wire() {
    element(ids.test).addEventListener("click", () => testConnection());
  }

  return { wire, take, render, testConnection };
}

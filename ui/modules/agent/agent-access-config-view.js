// The agent access configuration under Consent rails' Agent access switch: shown while the
// switch is on, drawn from the application context (asked once when the page holds none; a
// refused ask is kept as an empty context, which names the fallback executable).

import { agentAccessConfig } from "./agent-access-config.js";

export const AGENT_ACCESS_CONFIG_IDS = Object.freeze({
  toggle: "rail-agent-access",
  panel: "agent-access-config",
  commandLine: "agent-access-command",
  json: "agent-access-json",
});

const ids = AGENT_ACCESS_CONFIG_IDS;

// deps: { invoke, element, setText, appContext, keepAppContext }
export function createAgentAccessConfigView({ invoke, element, setText, appContext, keepAppContext }) {
  let asking = null;

  function context() {
    if (appContext()) return Promise.resolve(appContext());
    asking ??= invoke("app_context").then(
      (answer) => answer,
      () => ({}),
    ).then((answer) => {
      if (!appContext()) keepAppContext(answer);
      return appContext();
    });
    return asking;
  }

  // Shows or hides the configuration as the switch stands now.
  async function renderAgentAccessConfig() {
    const on = element(ids.toggle).checked === true;
    element(ids.panel).hidden = !on;
    if (!on) return;
    const config = agentAccessConfig(await context());
    if (element(ids.toggle).checked !== true) return;
    setText(ids.commandLine, config.commandLine);
    setText(ids.json, config.json);
  }

  function wire() {
    element(ids.toggle).addEventListener("change", () => renderAgentAccessConfig());
  }

  return { wire, renderAgentAccessConfig };
}

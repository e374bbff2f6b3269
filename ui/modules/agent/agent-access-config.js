// How a local agent client is pointed at this machine's agent executable, shown while the
// Agent access switch is on: a command line and a JSON configuration. Pure: no DOM.

// The executable named when the application context names none.
export const AGENT_EXECUTABLE_FALLBACK = "/usr/local/bin/wendlefax-agent";

// The executable of an app context answer (any value), else the fallback.
export function agentExecutableOf(context) {
  const named = context?.agentExecutable;
  return typeof named === "string" && named !== "" ? named : AGENT_EXECUTABLE_FALLBACK;
}

// The two texts shown: `commandLine` and `json` (two-space indentation).
export function agentAccessConfig(context) {
  const executable = agentExecutableOf(context);
  const configuration = { mcpServers: { wendlefax: { command: executable, args: ["mcp"] } } };
  return {
    commandLine: `claude mcp add wendlefax -- ${executable} mcp`,
    json: JSON.stringify(configuration, null, 2),
  };
}

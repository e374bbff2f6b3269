// The agent access configuration under Consent rails' Agent access switch: the command line
// and the JSON configuration for the context's agent executable (or the fallback), shown only
// while the switch is on.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  AGENT_EXECUTABLE_FALLBACK,
  agentAccessConfig,
} from "../../../ui/modules/agent/agent-access-config.js";
import { AGENT_ACCESS_CONFIG_IDS as ids } from "../../../ui/modules/agent/agent-access-config-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";

const jsonFor = (executable) =>
  [
    "{",
    '  "mcpServers": {',
    '    "wendlefax": {',
    `      "command": ${JSON.stringify(executable)},`,
    '      "args": [',
    '        "mcp"',
    "      ]",
    "    }",
    "  }",
    "}",
  ].join("\n");

test("the command line and the JSON name the context's executable, else the fallback", () => {
  const cases = [
    [{ agentExecutable: "/opt/wf/bin/wendlefax-agent" }, "/opt/wf/bin/wendlefax-agent"],
    [{ agentExecutable: "/path with space/agent \"x\"" }, "/path with space/agent \"x\""],
    [{ agentExecutable: "" }, AGENT_EXECUTABLE_FALLBACK],
    [{ agentExecutable: null }, AGENT_EXECUTABLE_FALLBACK],
    [{ agentExecutable: 7 }, AGENT_EXECUTABLE_FALLBACK],
    [{}, AGENT_EXECUTABLE_FALLBACK],
    [null, AGENT_EXECUTABLE_FALLBACK],
  ];
  assert.equal(AGENT_EXECUTABLE_FALLBACK, "/usr/local/bin/wendlefax-agent");
  for (const [context, executable] of cases) {
    assert.deepEqual(
      agentAccessConfig(context),
      { commandLine: `claude mcp add wendlefax -- ${executable} mcp`, json: jsonFor(executable) },
      JSON.stringify(context),
    );
  }
});

const STATUS = (agentAccess) => ({
  status: "ok",
  nodeId: "node-1",
  policyStatus: "loaded",
  policy: { enabled: true, revision: "r1", agentAccess },
  policyTarget: { nodeId: "node-1", socketPath: "/run/wf/control.sock" },
});

test("the configuration shows while the switch is on, from the context the page holds", async () => {
  const page = startOnMarkup({
    app_context: { agentExecutable: "/usr/bin/wendlefax-agent", build: { word: "build not identified" } },
    control_status: STATUS(false),
    control_policy_write: { status: "ok" },
  });
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.byId(ids.panel).hidden, true, "off: nothing is shown");

  page.table.control_status = STATUS(true);
  page.byId(ids.toggle).click();
  await page.clock.flush();
  assert.equal(page.byId(ids.panel).hidden, false);
  assert.equal(page.text(ids.commandLine), "claude mcp add wendlefax -- /usr/bin/wendlefax-agent mcp");
  assert.equal(page.text(ids.json), jsonFor("/usr/bin/wendlefax-agent"));
  assert.equal(page.named("app_context").length, 1, "the context read at start is kept");

  page.table.control_status = STATUS(false);
  await page.started.status.refreshStatus();
  await page.clock.flush();
  assert.equal(page.byId(ids.panel).hidden, true, "a status with the switch off hides it");
  page.started.stopTimers();
});

test("a refused context ask is kept as empty and the fallback executable is shown", async () => {
  const page = startOnMarkup({
    app_context: new Error("context unavailable"),
    control_status: STATUS(true),
  });
  await page.started.settled;
  await page.clock.flush();
  assert.equal(page.byId(ids.panel).hidden, false, "a status with the switch on shows it");
  assert.equal(page.text(ids.commandLine), `claude mcp add wendlefax -- ${AGENT_EXECUTABLE_FALLBACK} mcp`);
  assert.deepEqual(page.started.appContext, {});
  const asked = page.named("app_context").length;
  await page.started.status.refreshStatus();
  await page.clock.flush();
  assert.equal(page.named("app_context").length, asked, "the empty context is not asked again");
  page.started.stopTimers();
});

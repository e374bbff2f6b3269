// The diagnostics, account and connected-app panels on the page's real markup (ui/index.html),
// started in a small stand-in document with a scripted native side and a manual clock: what
// each button sends, and what the panels show from the answers and the status reads.

import { test } from "node:test";
import assert from "node:assert/strict";

import { DIAGNOSTICS_DIGEST_CHANGED, DIAGNOSTICS_VIEW_FIRST } from "../../../ui/modules/agent/diagnostics.js";
import { APP_FORGET_CLASS, APP_REVOKE_CLASS } from "../../../ui/modules/agent/app-connections-view.js";
import { startOnMarkup } from "../support/page-harness.mjs";


const SHOWN = "5e".repeat(32);
const CHANGED = "a7".repeat(32);
const TOKEN = "1b2c3d4e-0000-4000-8000-00000000abcd";

function statusWith({ frozen = SHOWN, appConnections = true, apps = [], account } = {}) {
  return {
    status: "ok",
    nodeId: "node-1",
    eligibility: "eligible",
    policyStatus: "loaded",
    policy: { enabled: true, revision: "r1", effectiveDiagnosticsMode: "ask", appConnections },
    identity: { nodeId: "node-1", ...(account ? { account } : {}) },
    diagnosticsReporting: {
      mode: "ask",
      pendingIncidents: 1,
      frozenReport: frozen === null ? null : { sha256: frozen, sizeBytes: 640 },
      lastSent: null,
      supportOriginConfigured: true,
    },
    apps: { registryError: null, connected: apps },
  };
}

function start(answers = {}, { clipboard = null } = {}) {
  const page = startOnMarkup(
    { control_status: statusWith(), ...answers },
    {
      listen: () => Promise.resolve(() => {}),
      clipboard,
      randomBytes: (count) => Uint8Array.from({ length: count }, (_, i) => i),
    },
  );
  return { ...page, native: page };
}

test("View then Send sends exactly the digest that was shown, once", async () => {
  const { started, native, byId, text, press } = start({
    control_diagnostics_show: { status: "ok", reportText: "incident 1: disk full", sha256: SHOWN, sizeBytes: 640, frozen: true },
    control_diagnostics_send: { status: "ok", transport: "https", reportId: "rep-42" },
  });
  await started.settled;
  assert.equal(text("diagnostics-state"), `mode ask · 1 pending incident · frozen report sha256 ${SHOWN} (640 bytes) · nothing sent yet · support origin configured`);
  assert.equal(byId("diagnostics-send-button").disabled, true);
  assert.equal(text("diagnostics-send-hint"), DIAGNOSTICS_VIEW_FIRST);

  await press("diagnostics-view-button");
  assert.equal(byId("diagnostics-report").hidden, false);
  assert.equal(text("diagnostics-report"), "incident 1: disk full");
  assert.equal(text("diagnostics-outcome"), `640 bytes · sha256 ${SHOWN} · frozen — Send sends exactly these bytes`);
  assert.equal(byId("diagnostics-send-button").disabled, false);
  assert.equal(byId("diagnostics-send-hint").hidden, true);

  await press("diagnostics-send-button");
  assert.deepEqual(native.named("control_diagnostics_send").map((c) => c.payload), [{ sha256: SHOWN }]);
  assert.equal(text("diagnostics-outcome"), "sent over https · report rep-42 · quote this reportId when you ask for help");
  assert.equal(byId("diagnostics-send-button").disabled, true, "the shown digest is forgotten after sending");
  await press("diagnostics-send-button");
  assert.equal(native.named("control_diagnostics_send").length, 1);
});

test("Send pressed after the frozen report changed: disabled because the digests differ", async () => {
  const { started, clock, native, byId, text, press } = start({
    control_status: [statusWith(), statusWith(), statusWith({ frozen: CHANGED })],
    control_diagnostics_show: { status: "ok", reportText: "r", sha256: SHOWN, sizeBytes: 640, frozen: true },
  });
  await started.settled;
  await press("diagnostics-view-button");
  await clock.advance(3000);
  assert.equal(byId("diagnostics-send-button").disabled, false);
  await clock.advance(3000);
  assert.equal(byId("diagnostics-send-button").disabled, true);
  assert.equal(text("diagnostics-send-hint"), DIAGNOSTICS_DIGEST_CHANGED);
  await press("diagnostics-send-button");
  assert.equal(native.named("control_diagnostics_send").length, 0);
});

test("Discard hides the report and forgets its digest; a failed View shows its words after the prefix", async () => {
  const { started, native, byId, text, press } = start({
    control_diagnostics_show: [
      { status: "ok", reportText: "r", sha256: SHOWN, sizeBytes: 640, frozen: true },
      () => Promise.reject("the daemon control socket is unreachable: gone"),
    ],
    control_diagnostics_discard: { status: "ok", incidents: 1, frozen: true },
  });
  await started.settled;
  await press("diagnostics-view-button");
  assert.equal(byId("diagnostics-send-button").disabled, false);
  await press("diagnostics-discard-button");
  assert.equal(native.named("control_diagnostics_discard").length, 1);
  assert.equal(byId("diagnostics-report").hidden, true);
  assert.equal(text("diagnostics-report"), "");
  assert.equal(byId("diagnostics-send-button").disabled, true);
  assert.equal(text("diagnostics-send-hint"), DIAGNOSTICS_VIEW_FIRST);
  assert.equal(text("diagnostics-outcome"), "discarded 1 incident and the frozen report; your sent record stays");
  await press("diagnostics-view-button");
  assert.equal(text("diagnostics-outcome"), "diagnostics: the daemon control socket is unreachable: gone");
  assert.equal(byId("diagnostics-send-button").disabled, true);
});

test("Report a problem opens Depth › Advanced with the diagnostics panel in view", async () => {
  const { started, byId, doc, press } = start();
  assert.equal(byId("diagnostics-state").textContent, "mode off · waiting for the daemon's status");
  await started.settled;
  await press("report-problem-button");
  assert.equal(byId("depth").hidden, false);
  assert.equal(doc.querySelector('.depth-section[data-section="advanced"]').hidden, false);
  assert.equal(doc.scrolledTo.at(-1), "diagnostics-panel");
});

test("the account pill opens the panel and reads the status; Link shows the address as text to copy", async () => {
  const copied = [];
  const { started, native, byId, text, press, doc } = start(
    {
      control_status: [statusWith(), statusWith({ account: { linked: false } })],
      control_account_link_code: {
        status: "ok",
        pageUrl: "https://accounts.example/link?c=<b>1</b>",
        expiresAt: "2025-01-01T00:10:00Z",
        opened: false,
      },
      control_account_recovery_code: { status: "ok", recoveryCode: "RC-7F3A-91QK" },
    },
    { clipboard: { writeText: (value) => Promise.resolve(copied.push(value)) } },
  );
  assert.equal(text("account-pill"), "account: …");
  await started.settled;
  assert.equal(text("account-pill"), "account: …", "a status naming no account leaves the pill");
  byId("gear-button").click();
  await press("account-pill");
  assert.equal(doc.querySelector('.depth-section[data-section="device"]').hidden, false);
  assert.equal(native.named("control_status").length, 2);
  assert.equal(text("account-pill"), "account: not linked");

  await press("account-link-button");
  assert.equal(byId("account-link-box").hidden, false);
  assert.equal(text("account-link-url"), "https://accounts.example/link?c=<b>1</b>");
  assert.equal(byId("account-link-url").children.length, 0, "the address is text, never markup");
  assert.equal(
    text("account-link-outcome"),
    "your browser did not open — open this link in it yourself (expires in 10 min): the page creates a passkey and names you over this device",
  );
  await press("account-link-copy");
  assert.deepEqual(copied, ["https://accounts.example/link?c=<b>1</b>"]);
  assert.equal(text("account-link-copy-outcome"), "copied");

  await press("account-recovery-button");
  assert.equal(text("account-recovery-code"), "RC-7F3A-91QK");
  assert.match(text("account-recovery-outcome"), /^shown once — keep it with your other custody codes;/);
  await press("account-recovery-hide");
  assert.equal(text("account-recovery-code"), "");
  assert.equal(byId("account-recovery-box").hidden, true);
});

test("the account panel words refusals and missing commands after their prefixes", async () => {
  const { started, byId, text, press } = start({
    control_account_status: { status: "refused", code: "not_joined" },
    control_account_link_code: { status: "refused", code: "hub_unreachable" },
  });
  await started.settled;
  assert.equal(byId("account-link-copy").hidden, true, "no clipboard, no copy button");
  await press("account-refresh-button");
  assert.equal(text("account-state"), "account read refused (not_joined)");
  assert.equal(text("account-pill"), "account: unavailable");
  await press("account-link-button");
  assert.equal(text("account-link-outcome"), "link refused: hub_unreachable");
  assert.equal(byId("account-link-box").hidden, true);
  await press("account-recovery-button");
  assert.equal(text("account-recovery-outcome"), "recovery code refused: Command control_account_recovery_code not found");
});

test("connected apps: Revoke and Forget send the token id and say the daemon's word", async () => {
  const app = { tokenId: TOKEN, appName: "notes-sync", scopes: ["llm"], revoked: false };
  const { started, native, doc, text } = start({
    control_status: statusWith({ apps: [app] }),
    control_app_url: { url: "http://127.0.0.1:48123/v1" },
    control_app_revoke: { status: "ok" },
    control_app_forget: [{ status: "refused", code: "app_token_unknown" }, () => Promise.reject("the identifier is not a uuid")],
  });
  await started.settled;
  assert.equal(text("app-connections-address"), "base URL: http://127.0.0.1:48123/v1 · API key: wfx-apps-000102030405060708090a0b — a placeholder made for this window; an app that presents a new key waits for your approval");
  const panel = doc.getElementById("app-connections-panel");
  assert.equal(panel.children[0].className, "depth-door-summary", "the door summary stands at the top");
  const rows = doc.getElementById("app-connections-list").children;
  assert.equal(rows.length, 1);
  assert.equal(rows[0].children[0].textContent, "notes-sync · token 1b2c3d4e… · scopes llm · connected");

  const button = (className) => doc.querySelector(`.${className}`);
  button(APP_REVOKE_CLASS).click();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(native.named("control_app_revoke").map((c) => c.payload), [{ tokenId: TOKEN }]);
  assert.equal(text("app-connections-outcome"), "Revoked — that app's very next call is refused");
  button(APP_FORGET_CLASS).click();
  await new Promise((resolve) => setImmediate(resolve));
  assert.equal(text("app-connections-outcome"), "the daemon refused (app_token_unknown)");
  button(APP_FORGET_CLASS).click();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(native.named("control_app_forget").map((c) => c.payload), [{ tokenId: TOKEN }, { tokenId: TOKEN }]);
  assert.equal(text("app-connections-outcome"), "app connections: the identifier is not a uuid");
});

test("the address is read at start and again only when the App connections consent changes", async () => {
  const { started, clock, native, text } = start({
    control_status: [
      statusWith({ appConnections: false }),
      statusWith({ appConnections: false }),
      statusWith({ appConnections: true }),
      statusWith({ appConnections: true }),
    ],
    control_app_url: [() => Promise.reject("app_connections_off"), { url: "http://127.0.0.1:9/v1" }],
  });
  await started.settled;
  assert.equal(native.named("control_app_url").length, 1);
  assert.equal(text("app-connections-address"), "base URL: App connections is off — turn it on above");
  await clock.advance(3000);
  assert.equal(native.named("control_app_url").length, 1, "an unchanged consent reads nothing");
  await clock.advance(3000);
  assert.equal(native.named("control_app_url").length, 2);
  assert.match(text("app-connections-address"), /^base URL: http:\/\/127\.0\.0\.1:9\/v1 · API key: wfx-apps-000102030405060708090a0b /);
  await clock.advance(9000);
  assert.equal(native.named("control_app_url").length, 2);
});

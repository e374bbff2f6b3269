// The panel "Open sealed files in Finder or Explorer": its lines and enabled states from the
// daemon's view of the door, the words of its buttons' outcomes, and the panel on the page's
// real markup with a scripted native side.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  credentialOutcome,
  enableOutcomeWords,
  revokeOutcomeWords,
  sealedWebDavView,
} from "../../../ui/modules/agent/sealed-webdav.js";
import { STATUS, drain, startSealedPage } from "../support/sealed-page.mjs";

const URL_TEXT = "http://127.0.0.1:48080/sealed/";

test("the status and address lines and the buttons' states follow the door's view", () => {
  const off = {
    status: "The file-manager door is off.",
    address: "",
    onDisabled: false,
    offDisabled: true,
    credentialDisabled: true,
  };
  const cases = [
    ["no view at all", undefined, off],
    ["a view that is not an object", "on", off],
    ["off", { enabled: false, connectionUrl: URL_TEXT }, off],
    [
      "on with an address",
      { enabled: true, connectionUrl: URL_TEXT },
      {
        status: "File-manager access is on for approved apps.",
        address: `Connect to server: ${URL_TEXT}`,
        onDisabled: true,
        offDisabled: false,
        credentialDisabled: false,
      },
    ],
    [
      "on, address still coming",
      { enabled: true, connectionUrl: "" },
      {
        status: "File-manager access is on for approved apps.",
        address: "Starting the local connection address…",
        onDisabled: true,
        offDisabled: false,
        credentialDisabled: true,
      },
    ],
    [
      "off with an error",
      { enabled: false, error: "port 48080 is taken" },
      {
        status: "File-manager access unavailable: port 48080 is taken",
        address: "",
        onDisabled: true,
        offDisabled: true,
        credentialDisabled: true,
      },
    ],
    [
      "on with an error",
      { enabled: true, connectionUrl: URL_TEXT, error: "certificate expired" },
      {
        status: "File-manager access unavailable: certificate expired",
        address: `Connect to server: ${URL_TEXT}`,
        onDisabled: true,
        offDisabled: false,
        credentialDisabled: true,
      },
    ],
  ];
  for (const [name, view, expected] of cases) {
    const drawn = sealedWebDavView(view);
    const { status, address, onDisabled, offDisabled, credentialDisabled } = drawn;
    assert.deepEqual({ status, address, onDisabled, offDisabled, credentialDisabled }, expected, name);
  }
});

test("each grant with a token id gets one line", () => {
  const { grants } = sealedWebDavView({
    enabled: true,
    grants: [
      { tokenId: "abcdef0123456789", read: true, write: true },
      { tokenId: "12345678zzzz", read: true, write: false },
      { tokenId: "fedcba98", read: false },
      { read: true },
      { tokenId: "" },
      null,
    ],
  });
  assert.deepEqual(grants, [
    { tokenId: "abcdef0123456789", line: "Approved credential abcdef01… · read + new uploads" },
    { tokenId: "12345678zzzz", line: "Approved credential 12345678… · read" },
    { tokenId: "fedcba98", line: "Approved credential fedcba98… · no read" },
  ]);
});

test("the words of the switch, approve and revoke outcomes", () => {
  const ok = (value) => ({ status: "fulfilled", value });
  const no = (reason) => ({ status: "rejected", reason });
  const cases = [
    [enableOutcomeWords(true, ok({ status: "ok" })), "Local file-manager door enabled."],
    [enableOutcomeWords(false, ok({ status: "ok" })), "Local file-manager door turned off."],
    [enableOutcomeWords(true, ok({ status: "refused", code: "no_keyring" })), "Could not enable: no_keyring"],
    [enableOutcomeWords(false, ok({ status: "refused" })), "Could not turn off: unavailable"],
    [enableOutcomeWords(true, no("the daemon control socket is unreachable: x")), "Could not enable: the daemon control socket is unreachable: x"],
    [credentialOutcome(ok({ status: "ok" })).words, "Could not approve: unavailable"],
    [credentialOutcome(ok({ status: "refused", code: "door_off", token: "t" })).words, "Could not approve: door_off"],
    [credentialOutcome(no("Command control_sealed_webdav_credential not found")).words, "Could not approve: Command control_sealed_webdav_credential not found"],
    [credentialOutcome(ok({ status: "ok", token: "s3cret" })).words, "Credential approved. Copy the password, then hide it."],
    [credentialOutcome(ok({ status: "ok", token: "s3cret" })).token, "s3cret"],
    [revokeOutcomeWords(ok({ status: "ok" })), "Credential revoked."],
    [revokeOutcomeWords(ok({ status: "refused", code: "unknown_token" })), "Could not revoke: unknown_token"],
    [revokeOutcomeWords(no("gone")), "Could not revoke: gone"],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});

test("a status without the door's view shows it off, with the credential button disabled", async () => {
  const { started, text, el, table, clock } = startSealedPage({
    control_status: { ...STATUS, sealedWebdav: { enabled: true, connectionUrl: URL_TEXT } },
  });
  await started.settled;
  await drain();
  assert.equal(el("sealed-webdav-credential").disabled, false);
  table.control_status = { ...STATUS };
  await clock.advance(3000);
  assert.equal(text("sealed-webdav-status"), "The file-manager door is off.");
  assert.equal(text("sealed-webdav-address"), "");
  assert.equal(el("sealed-webdav-credential").disabled, true);
  assert.equal(el("sealed-webdav-on").disabled, false);
  assert.equal(el("sealed-webdav-off").disabled, true);
});

test("approving shows the one-time credential until Done; a name of spaces sends nothing", async () => {
  const door = {
    enabled: true,
    connectionUrl: URL_TEXT,
    grants: [{ tokenId: "abcdef0123456789", read: true, write: false }],
  };
  const page = startSealedPage({
    control_status: { ...STATUS, sealedWebdav: door },
    control_sealed_webdav_credential: { status: "ok", token: "one-time-password" },
    control_sealed_webdav_status: { status: "ok", sealedWebdav: door },
    control_app_revoke: { status: "ok" },
    control_sealed_webdav_enable: { status: "ok" },
  });
  const { started, el, text, named, clock } = page;
  await started.settled;
  await drain();
  assert.equal(text("sealed-webdav-address"), `Connect to server: ${URL_TEXT}`);
  assert.equal(el("sealed-webdav-credential").disabled, false);

  el("sealed-webdav-app-name").value = "   ";
  el("sealed-webdav-credential").click();
  await drain();
  assert.equal(named("control_sealed_webdav_credential").length, 0);
  assert.equal(text("sealed-webdav-outcome"), "Name this file manager first.");

  el("sealed-webdav-app-name").value = "  Files  ";
  el("sealed-webdav-write").click();
  el("sealed-webdav-credential").click();
  await drain();
  assert.deepEqual(named("control_sealed_webdav_credential")[0].payload, { appName: "Files", write: true });
  assert.equal(el("sealed-webdav-secret-panel").hidden, false);
  assert.equal(text("sealed-webdav-secret"), "one-time-password");
  assert.equal(text("sealed-webdav-outcome"), "Credential approved. Copy the password, then hide it.");
  assert.equal(named("control_sealed_webdav_status").length, 1, "the panel refreshes itself");

  const revoke = el("sealed-webdav-grants").querySelector("button");
  await clock.advance(3000);
  assert.equal(el("sealed-webdav-grants").querySelector("button"), revoke, "unchanged grants are not redrawn");
  assert.equal(text("sealed-webdav-secret"), "one-time-password", "a status read keeps the secret while on");

  el("sealed-webdav-secret-done").click();
  assert.equal(el("sealed-webdav-secret-panel").hidden, true);
  assert.equal(text("sealed-webdav-secret"), "");

  revoke.click();
  await drain();
  assert.deepEqual(named("control_app_revoke")[0].payload, { tokenId: "abcdef0123456789" });
  assert.equal(text("sealed-webdav-outcome"), "Credential revoked.");
});

test("turning the door off hides the secret, and a status that says off clears it", async () => {
  const on = { enabled: true, connectionUrl: URL_TEXT, grants: [] };
  const page = startSealedPage({
    control_status: { ...STATUS, sealedWebdav: on },
    control_sealed_webdav_credential: { status: "ok", token: "pw" },
    control_sealed_webdav_status: () => new Error("Command control_sealed_webdav_status not found"),
    control_sealed_webdav_enable: (payload) => ({ status: payload.enabled ? "ok" : "refused", code: "busy" }),
  });
  const { started, el, text, named, table, clock } = page;
  await started.settled;
  await drain();
  el("sealed-webdav-credential").click();
  await drain();
  assert.equal(text("sealed-webdav-secret"), "pw");
  el("sealed-webdav-off").click();
  assert.equal(text("sealed-webdav-secret"), "", "hidden before the call");
  await drain();
  assert.deepEqual(named("control_sealed_webdav_enable")[0].payload, { enabled: false });
  assert.equal(text("sealed-webdav-outcome"), "Could not turn off: busy");

  el("sealed-webdav-credential").click();
  await drain();
  assert.equal(text("sealed-webdav-secret"), "pw");
  table.control_status = { ...STATUS, sealedWebdav: { enabled: false } };
  await clock.advance(3000);
  assert.equal(el("sealed-webdav-secret-panel").hidden, true);
  assert.equal(text("sealed-webdav-secret"), "");
  assert.equal(text("sealed-webdav-status"), "The file-manager door is off.");
});

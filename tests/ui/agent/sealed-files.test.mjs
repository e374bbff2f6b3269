// The panel "Sealed files and keyring": the pure readings and words (base64 in chunks, the
// recovery field, the hub's lists, each act's outcome), and the panel on the page's real
// markup with a scripted native side and a manual clock.

import { test } from "node:test";
import assert from "node:assert/strict";

import {
  BASE64_CHUNK_BYTES,
  base64OfBytes,
  keyringInitOutcome,
  keyringLine,
  keyringRequestsFromAnswer,
  recoveryCodesFrom,
  sealGetWords,
  sealPutWords,
  sealedFileRowWords,
  sealedFilesFromAnswer,
} from "../../../ui/modules/agent/sealed-files.js";
import { deferred } from "../support/fake-clock.mjs";
import { STATUS, drain, startSealedPage } from "../support/sealed-page.mjs";

const FILE_1 = "f1e2d3c4-0000-4000-8000-000000000001";
const FILE_2 = "f2e2d3c4-0000-4000-8000-000000000002";
const REQUEST_1 = "a1a1a1a1-0000-4000-8000-000000000001";

// When the status was read after a press, in milliseconds after it, leaving out the reads of
// its own 3 s period (which fall on whole multiples of 3 s from the start).
function statusReadsAfter(page, pressedAt) {
  const start = Date.parse("2025-01-01T00:00:00Z");
  return page
    .named("control_status")
    .filter((call) => call.at > pressedAt && (call.at - start) % 3_000 !== 0)
    .map((call) => call.at - pressedAt);
}

const NEEDED =
  "(a keyring on this device and sharing models and files with your other computers here are needed)";

test("base64 in chunks joins into the one base64 text of the whole file", () => {
  const sizes = [0, 1, 2, 3, BASE64_CHUNK_BYTES - 1, BASE64_CHUNK_BYTES, BASE64_CHUNK_BYTES + 1, 2 * BASE64_CHUNK_BYTES + 2];
  for (const size of sizes) {
    const bytes = new Uint8Array(size);
    for (let at = 0; at < size; at += 1) bytes[at] = (at * 37 + 11) % 256;
    assert.equal(base64OfBytes(bytes), Buffer.from(bytes).toString("base64"), `${size} bytes`);
  }
});

test("the recovery field gives its codes one per line, trimmed, without empty lines", () => {
  const cases = [
    ["", []],
    ["  \n\n ", []],
    ["alpha-one\nbravo-two", ["alpha-one", "bravo-two"]],
    ["  alpha-one  \r\n\r\n\tbravo-two\rcharlie \n", ["alpha-one", "bravo-two", "charlie"]],
    [undefined, []],
  ];
  for (const [text, codes] of cases) assert.deepEqual(recoveryCodesFrom(text), codes, JSON.stringify(text));
});

test("the hub's lists: files and requested devices only when the hub answered 200", () => {
  const files = [{ fileId: FILE_1, sizeBytes: 5e9, state: "healthy" }, { sizeBytes: 1 }, null];
  assert.deepEqual(sealedFilesFromAnswer({ httpStatus: 200, body: { files } }), { files: [files[0]], note: null });
  assert.deepEqual(sealedFilesFromAnswer({ httpStatus: 200, body: {} }), { files: [], note: null });
  // Another status lists nothing; the empty table keeps its own sentence.
  assert.deepEqual(sealedFilesFromAnswer({ httpStatus: 403, body: { code: "forbidden", files } }), {
    files: [],
    note: null,
  });
  assert.deepEqual(sealedFilesFromAnswer(null), { files: [], note: null });
  const requests = [
    { requestId: REQUEST_1, state: "requested" },
    { requestId: "b2", state: "approved" },
    { requestId: "c3", state: "expired" },
    { state: "requested" },
  ];
  assert.deepEqual(keyringRequestsFromAnswer({ httpStatus: 200, body: { requests } }).requests, [requests[0]]);
  assert.deepEqual(keyringRequestsFromAnswer({ httpStatus: 500, body: { requests } }), {
    requests: [],
    note: null,
  });
  const now = Date.parse("2025-01-01T00:10:00Z");
  assert.equal(
    sealedFileRowWords({ fileId: FILE_1, sizeBytes: 5e9, state: "healthy", createdAt: "2025-01-01T00:00:00Z" }, now),
    "f1e2d3c4 · 5.00 GB · healthy · sealed 10 min ago",
  );
  assert.equal(sealedFileRowWords({ fileId: FILE_2 }, now), "f2e2d3c4 · ? GB · ?");
});

test("the words of sealing, reading back, creating the keyring and this device's keyring", () => {
  const cases = [
    [sealPutWords({ response: { queued: true }, sizeBytes: 5 }, "a.txt"), /^queued: a\.txt \(5 bytes\) — /],
    [sealPutWords({ response: { status: "refused", code: "no_keyring" } }, "a.txt"), `the daemon refused: no_keyring ${NEEDED}`],
    [sealPutWords({ response: { queued: false } }, "a.txt"), `the daemon refused: no code ${NEEDED}`],
    [sealGetWords({ outPath: "/home/me/Downloads/x/read-1-2-sealed-file", response: { status: "ok" } }), "the daemon reads the file back into /home/me/Downloads/x/read-1-2-sealed-file"],
    [sealGetWords({ outPath: "/p", response: { status: "refused", code: "not_found" } }), "read back: the daemon refused (not_found)"],
    [keyringInitOutcome({ recoveryCodes: ["a", "b"], custody: "keychain" }).words, /^keyring created \(.+\) — the codes above are shown once$/],
    [keyringInitOutcome({ recoveryCodes: [], custody: "keychain" }).words, "keyring: the keyring ceremony gave no recovery codes"],
    [keyringInitOutcome([1, 2]).words, "keyring: the keyring ceremony gave no recovery codes"],
    [keyringLine(null), "Reading this device's keyring…"],
    [keyringLine({ seal: { keyring: { present: true } } }), /^This device holds the pool keyring \(platform custody\)/],
    [keyringLine({ seal: { keyring: { present: false } } }), /^This device holds no pool keyring/],
  ];
  for (const [got, expected] of cases) {
    if (expected instanceof RegExp) assert.match(got, expected);
    else assert.equal(got, expected);
  }
});

test("a hub list that is not built yet shows its refusal after the prefix, and the next read fills it", async () => {
  const page = startSealedPage({});
  const { started, text, named, table, clock, el } = page;
  await started.settled;
  await drain();
  assert.equal(text("sealed-file-rows"), "nothing sealed into the pool yet — drop a file on the front screen to seal one");
  table.hub_sealed_files = { httpStatus: 200, body: { files: [{ fileId: FILE_1, sizeBytes: 1e9, state: "healthy" }] } };
  await clock.advance(15_000);
  assert.equal(named("hub_sealed_files").length, 2, "read at start and every 15 s");
  assert.deepEqual(
    el("sealed-file-rows").querySelectorAll("td").map((cell) => cell.textContent),
    ["f1e2d3c4", "1.00 GB", "?", "held on 0 storage nodes · machine safety unverified", "healthy", "never"],
  );
});

test("sealing a picked file sends its base64, says it is queued, then reads the status and the list after 8 s", async () => {
  const bytes = new Uint8Array([0, 1, 2, 250, 251, 252, 253, 254, 255, 10]);
  const page = startSealedPage({
    control_seal_put: (payload) => ({ response: { queued: true }, sizeBytes: 10, stagedPath: `/x/${payload.fileName}` }),
    hub_sealed_files: { httpStatus: 200, body: { files: [] } },
  });
  const { started, el, named, text, clock } = page;
  await started.settled;
  el("seal-put-button").click();
  await drain();
  assert.equal(text("seal-put-outcome"), "seal: pick a file first");
  assert.equal(named("control_seal_put").length, 0);

  el("seal-file-input").files = [{ name: "report.pdf", size: bytes.length, arrayBuffer: async () => bytes.slice().buffer }];
  await clock.advance(500);
  const pressedAt = clock.now;
  el("seal-put-button").click();
  assert.equal(el("seal-put-button").disabled, true, "one seal at a time");
  await drain();
  assert.deepEqual(named("control_seal_put")[0].payload, {
    fileName: "report.pdf",
    bytesBase64: Buffer.from(bytes).toString("base64"),
  });
  assert.match(text("seal-put-outcome"), /^queued: report\.pdf \(10 bytes\)/);
  assert.equal(el("seal-put-button").disabled, false);

  await clock.advance(10_000);
  await drain();
  assert.deepEqual(statusReadsAfter(page, pressedAt), [8_000]);
  const followUps = page.calls.filter((call) => call.at === pressedAt + 8_000);
  assert.deepEqual(followUps.map((call) => call.command), ["control_status", "hub_sealed_files"]);
});

test("the file reading can be replaced, and a refusal or a failure is worded", async () => {
  const read = [];
  const page = startSealedPage(
    {
      control_seal_put: [
        { response: { status: "refused", code: "lan_off" } },
        new Error("the daemon control socket is unreachable: gone"),
      ],
    },
    {
      readFile: async (file) => {
        read.push(file.name);
        return new TextEncoder().encode("hello");
      },
    },
  );
  const { started, el, named, text } = page;
  await started.settled;
  el("seal-file-input").files = [{ name: "a.txt", size: 5 }];
  el("seal-put-button").click();
  await drain();
  assert.deepEqual(read, ["a.txt"]);
  assert.equal(named("control_seal_put")[0].payload.bytesBase64, "aGVsbG8=");
  assert.equal(text("seal-put-outcome"), `the daemon refused: lan_off ${NEEDED}`);
  el("seal-put-button").click();
  await drain();
  assert.equal(text("seal-put-outcome"), "seal: the daemon control socket is unreachable: gone");

  el("seal-file-input").files = [{ name: "huge.iso", size: 67_108_865 }];
  el("seal-put-button").click();
  await drain();
  assert.deepEqual(read, ["a.txt", "a.txt"], "a file over the bound is not read");
  assert.equal(named("control_seal_put").length, 2);
});

test("read back needs a chosen file, sends its id and names where it is written", async () => {
  const page = startSealedPage({
    hub_sealed_files: {
      httpStatus: 200,
      body: { files: [{ fileId: FILE_1, state: "healthy" }, { fileId: FILE_2, state: "degraded" }] },
    },
    control_seal_get: (payload) => ({ outPath: `/home/me/Downloads/Wendlefax-sealed/${payload.fileId}/read-1-2-sealed-file`, response: { status: "ok" } }),
  });
  const { started, el, named, text, clock } = page;
  await started.settled;
  await drain();
  el("seal-get-button").click();
  await drain();
  assert.equal(text("seal-get-outcome"), "read back: choose a sealed file in the list first");
  assert.equal(named("control_seal_get").length, 0);

  const rows = el("sealed-file-rows").querySelectorAll("button");
  rows[1].click();
  assert.deepEqual(rows.map((row) => row.getAttribute("aria-pressed")), ["false", "true"]);
  await clock.advance(15_000);
  const redrawn = el("sealed-file-rows").querySelectorAll("button");
  assert.equal(redrawn[1].getAttribute("aria-pressed"), "true", "the choice survives a re-read");

  await clock.advance(500);
  const pressedAt = clock.now;
  el("seal-get-button").click();
  await drain();
  assert.deepEqual(named("control_seal_get")[0].payload, { fileId: FILE_2, name: null });
  assert.equal(text("seal-get-outcome"), `the daemon reads the file back into /home/me/Downloads/Wendlefax-sealed/${FILE_2}/read-1-2-sealed-file`);
  await clock.advance(10_000);
  assert.deepEqual(
    statusReadsAfter(page, pressedAt),
    [8_000],
    "the status is read again 8 s after, besides its 3 s reads",
  );
});

test("recover clears the field at once and sends the trimmed codes", async () => {
  const answer = deferred();
  const page = startSealedPage({ seal_keyring_recover: () => answer.promise });
  const { started, el, named, text } = page;
  await started.settled;
  el("seal-recover-codes").value = " alpha-one \n\n bravo-two\r\n";
  el("seal-recover-button").click();
  assert.equal(el("seal-recover-codes").value, "");
  await drain();
  assert.deepEqual(named("seal_keyring_recover")[0].payload, { codes: ["alpha-one", "bravo-two"] });
  answer.resolve({ status: "ok", custody: "keychain" });
  await drain();
  assert.match(text("seal-keyring-outcome"), /^keyring recovered onto this device/);

  el("seal-recover-codes").value = "   ";
  el("seal-recover-button").click();
  await drain();
  assert.equal(named("seal_keyring_recover").length, 1, "no codes, nothing sent");
  assert.equal(text("seal-keyring-outcome"), "keyring: type your recovery codes, one per line");
});

test("creating recovery codes shows them once, offers the notice, and hiding clears them", async () => {
  const page = startSealedPage({
    seal_keyring_init: [
      { recoveryCodes: ["code-one", "code-two", "code-three"], custody: "keychain" },
      new Error("the keyring ceremony refused: a keyring exists\n"),
    ],
    control_status: { ...STATUS, seal: { keyring: { present: false } } },
  });
  const { started, el, text } = page;
  const notices = [];
  started.legal.offerNotice = (id) => notices.push(id);
  await started.settled;
  await drain();
  assert.match(text("seal-keyring-line"), /^This device holds no pool keyring/);
  el("seal-keyring-init-button").click();
  await drain();
  assert.equal(el("seal-codes-panel").hidden, false);
  assert.equal(text("seal-codes"), "code-one\ncode-two\ncode-three");
  assert.deepEqual(notices, ["sealed-storage"]);
  assert.match(text("seal-keyring-outcome"), /^keyring created \(.+\) — the codes above are shown once$/);
  el("seal-codes-hide").click();
  assert.equal(el("seal-codes-panel").hidden, true);
  assert.equal(text("seal-codes"), "");

  el("seal-keyring-init-button").click();
  await drain();
  assert.equal(text("seal-keyring-outcome"), "keyring: the keyring ceremony refused: a keyring exists\n");
  assert.equal(el("seal-codes-panel").hidden, true);
  assert.deepEqual(notices, ["sealed-storage"]);
});

test("creating and recovering the keyring never run together: both buttons wait while either runs", async () => {
  const creating = deferred();
  const recovering = deferred();
  const page = startSealedPage({
    seal_keyring_init: () => creating.promise,
    seal_keyring_recover: () => recovering.promise,
  });
  const { started, el, named } = page;
  await started.settled;
  const both = ["seal-keyring-init-button", "seal-recover-button"];

  el("seal-keyring-init-button").click();
  await drain();
  assert.deepEqual(both.map((id) => el(id).disabled), [true, true]);
  el("seal-recover-codes").value = "alpha-one\nbravo-two";
  el("seal-recover-button").click();
  await drain();
  assert.equal(named("seal_keyring_recover").length, 0, "recovery was sent while the keyring was created");
  creating.resolve({ recoveryCodes: ["code-one", "code-two"], custody: "keychain" });
  await drain();
  assert.deepEqual(both.map((id) => el(id).disabled), [false, false]);

  el("seal-recover-codes").value = "alpha-one\nbravo-two";
  el("seal-recover-button").click();
  await drain();
  assert.deepEqual(both.map((id) => el(id).disabled), [true, true]);
  el("seal-keyring-init-button").click();
  await drain();
  assert.equal(named("seal_keyring_init").length, 1, "a keyring was created while it was recovered");
  recovering.resolve({ status: "ok", custody: "keychain" });
  await drain();
  assert.deepEqual(both.map((id) => el(id).disabled), [false, false]);
  assert.equal(named("seal_keyring_recover").length, 1);
});

test("keyring requests are read every 20 s only while the approval panel shows; approving needs a choice and a fingerprint", async () => {
  const page = startSealedPage({
    hub_keyring_requests: new Error("Command hub_keyring_requests not found"),
    control_seal_keyring_approve: { status: "ok", queued: true },
    control_seal_keyring_request: { status: "ok", queued: true },
  });
  const { started, el, named, text, clock, table, openSection } = page;
  await started.settled;
  await clock.advance(40_000);
  assert.equal(named("hub_keyring_requests").length, 0, "not read while the panel is closed");

  openSection("storage");
  el("seal-approve-toggle").click();
  assert.equal(el("seal-approve-toggle").getAttribute("aria-expanded"), "true");
  await drain();
  assert.equal(named("hub_keyring_requests").length, 1, "read when the panel opens");
  // A refusal other than the operator-views one leaves the table empty.
  assert.equal(text("keyring-request-rows"), "");

  table.hub_keyring_requests = {
    httpStatus: 200,
    body: {
      requests: [
        { requestId: REQUEST_1, requesterNodeId: "0d0d0d0d-1111", fingerprint: "ABCD-1234", state: "requested", expiresAt: "2025-01-01T00:30:00Z" },
        { requestId: "b2b2b2b2-0000", state: "approved" },
      ],
    },
  };
  await clock.advance(20_000);
  assert.equal(named("hub_keyring_requests").length, 2);
  const rows = el("keyring-request-rows").querySelectorAll("button");
  assert.equal(rows.length, 1);
  const cells = el("keyring-request-rows").querySelectorAll("td").map((cell) => cell.textContent);
  assert.deepEqual(cells.slice(0, 4), ["a1a1a1a1", "0d0d0d0d…", "ABCD-1234", "requested"]);
  assert.match(cells[4], /^in \d+ min$/);

  el("seal-approve-button").click();
  await drain();
  assert.equal(text("seal-approve-outcome"), "keyring: choose a pending request in the list first");
  rows[0].click();
  el("seal-approve-fingerprint").value = "   ";
  el("seal-approve-button").click();
  await drain();
  assert.equal(text("seal-approve-outcome"), "keyring: type the fingerprint shown on the requesting device");
  assert.equal(named("control_seal_keyring_approve").length, 0);

  el("seal-approve-fingerprint").value = " ABCD-1234 ";
  el("seal-approve-button").click();
  await drain();
  assert.deepEqual(named("control_seal_keyring_approve")[0].payload, { requestId: REQUEST_1, fingerprint: "ABCD-1234" });
  assert.equal(el("seal-approve-fingerprint").value, "");
  const reads = named("hub_keyring_requests").length;
  started.layers.showDepth(false);
  await clock.advance(6_000);
  assert.equal(named("hub_keyring_requests").length, reads + 1, "the follow-up read comes 6 s after");
  await clock.advance(20_000);
  assert.equal(named("hub_keyring_requests").length, reads + 1, "no periodic read while Depth is hidden");

  await clock.advance(500);
  const pressedAt = clock.now;
  el("seal-keyring-request-button").click();
  await drain();
  assert.match(text("seal-keyring-outcome"), /^keyring access requested/);
  await clock.advance(6_000);
  assert.deepEqual(statusReadsAfter(page, pressedAt), [4_000]);
});

test("the sealed file table's placement column and the notes of a joined device", async () => {
  const { placementWords, sealedFileCells, keyringRequestCells, listNote } = await import(
    "../../../ui/modules/agent/sealed-files.js"
  );
  const cases = [
    [{ safety: { machineIdentityVerified: true, heldOnMachines: 3, survivesMachineLosses: 1 } },
      "held on 3 machines · survives losing 1 machine"],
    [{ safety: { machineIdentityVerified: true, survivesMachineLosses: 2, repairState: "pending" } },
      "held on 0 machines · survives losing 2 machines · repair pending"],
    [{ safety: { machineIdentityVerified: true } }, "held on 0 machines · survives losing 0 machines"],
    [{ distinctHoldersMin: 4, safety: { repairState: "none" } }, "held on 4 storage nodes · machine safety unverified"],
    [{ distinctHoldersMin: 4, safety: { heldOnStorageNodes: 2, repairState: "needed" } },
      "held on 2 storage nodes · machine safety unverified · repair needed"],
    [{}, "held on 0 storage nodes · machine safety unverified"],
  ];
  for (const [file, expected] of cases) assert.equal(placementWords(file), expected);
  const now = Date.parse("2025-01-01T00:10:00Z");
  assert.deepEqual(
    sealedFileCells({ fileId: FILE_1, sizeBytes: 2.5e10, chunkCount: 12, state: "degraded", createdAt: "2025-01-01T00:09:30Z" }, now),
    ["f1e2d3c4", "25.0 GB", "12", "held on 0 storage nodes · machine safety unverified", "degraded", "30s ago"],
  );
  assert.deepEqual(keyringRequestCells({ requestId: REQUEST_1 }, now), ["a1a1a1a1", "?", "?", "?", "unknown"]);
  const refusal = "operator_views_elsewhere: this view lives on the machine that started the pool; this device joined it and holds no operator credential";
  assert.equal(listNote(refusal, "studio"), "This view lives on studio, the machine that started your pool. Open Wendlefax there to see it.");
  assert.equal(listNote(new Error("hub down"), "studio"), null);
});

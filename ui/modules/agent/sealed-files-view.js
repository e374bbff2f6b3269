// The panel "Sealed files and keyring" in Depth › Pooled storage: seal a picked file, the
// pool's sealed-file list with a selection to read one back, this device's keyring with its
// recovery codes, and keyring access for other devices (request here, approve there). The
// words come from sealed-files.js.
//
// Recovery codes are secrets: they are written only into their own element, shown once, never
// logged or kept, and cleared when the person hides them. The recovery field is emptied the
// moment its codes are taken.

import { FOLLOW_UP_DELAYS, createTimers } from "../common/polling.js";
import {
  APPROVE_CHOOSE_FIRST,
  APPROVE_TYPE_FINGERPRINT,
  KEYRING_REQUEST_COLUMNS,
  NO_SEALED_FILES,
  READ_BACK_CHOOSE_FIRST,
  RECOVER_TYPE_CODES,
  SEAL_BYTES_LIMIT,
  SEAL_PICK_FIRST,
  base64OfBytes,
  failureWords,
  keyringApproveWords,
  keyringInitOutcome,
  keyringLine,
  keyringRecoverWords,
  keyringRequestCells,
  keyringRequestWords,
  keyringRequestsFromAnswer,
  recoveryCodesFrom,
  sealGetWords,
  sealPutWords,
  sealTooLargeWords,
  SEALED_FILE_COLUMNS,
  listNote,
  sealedFileCells,
  sealedFilesFromAnswer,
} from "./sealed-files.js";
import { emptyTableRow } from "../common/empty-rows.js";
import { replaceChildrenIfChanged, writeText } from "../common/view-dom.js";

export const SEALED_FILES_IDS = Object.freeze({
  fileInput: "seal-file-input",
  put: "seal-put-button",
  putOutcome: "seal-put-outcome",
  list: "sealed-file-rows",
  get: "seal-get-button",
  getOutcome: "seal-get-outcome",
  keyringLine: "seal-keyring-line",
  init: "seal-keyring-init-button",
  codesPanel: "seal-codes-panel",
  codes: "seal-codes",
  codesHide: "seal-codes-hide",
  recoverCodes: "seal-recover-codes",
  recover: "seal-recover-button",
  request: "seal-keyring-request-button",
  keyringOutcome: "seal-keyring-outcome",
  approveToggle: "seal-approve-toggle",
  approvePanel: "seal-approve-panel",
  requestList: "keyring-request-rows",
  fingerprint: "seal-approve-fingerprint",
  approve: "seal-approve-button",
  approveOutcome: "seal-approve-outcome",
});

const ids = SEALED_FILES_IDS;

const ROW_CLASS = "seal-row";

// What an act's call gives when the call failed (its words are already shown).
const FAILED = Symbol("failed");

function settle(read) {
  return Promise.resolve()
    .then(read)
    .then(
      (value) => ({ status: "fulfilled", value }),
      (reason) => ({ status: "rejected", reason }),
    );
}

function within(node, container) {
  for (let at = node; at; at = at.parentElement) if (at === container) return true;
  return false;
}

// Whether an element shows: neither it nor any ancestor is hidden.
function shows(node) {
  for (let at = node; at; at = at.parentElement) if (at.hidden === true) return false;
  return true;
}

// The bytes of a picked file, as the window's File gives them.
async function readPickedFile(file) {
  return new Uint8Array(await file.arrayBuffer());
}

// `readFile(file)` may replace how a picked file's bytes are read (a Uint8Array);
// `onSealedFiles()`, when given, is told each time the sealed-file list is read; `hubMachine()`
// names the machine that started the pool for the sentence of a joined device.
export function createSealedFilesView({
  doc, invoke, element, clock, timers = createTimers(clock), offerNotice, refreshStatus,
  readFile: givenReadFile, onSealedFiles, hubMachine = () => null,
}) {
  const readFile = givenReadFile ?? readPickedFile;
  const get = (id) => element(id);

  let files = [];
  let filesNote = null;
  let filesGeneration = 0;
  let selectedFile = null;
  let requests = [];
  let requestsNote = null;
  let requestsGeneration = 0;
  let selectedRequest = null;
  // The acts under way, each by its button: a press while its act runs is ignored.
  const running = new Set();

  // A table of selectable rows, each carrying its item's id; the first cell holds a button
  // for the keyboard. The focused row keeps the focus across a redraw. With no item the table
  // shows its sentence, or nothing when there is none.
  function drawSelectable(listId, items, idOf, cellsOf, selected, columns, empty) {
    const list = get(listId);
    const active = doc.activeElement;
    const focused = active && within(active, list) ? active.getAttribute("data-id") : null;
    const rows = items.map((item) => {
      const row = doc.createElement("tr");
      row.className = ROW_CLASS;
      row.setAttribute("data-id", idOf(item));
      row.setAttribute("aria-selected", String(idOf(item) === selected));
      cellsOf(item).forEach((text, at) => {
        const cell = doc.createElement("td");
        if (at === 0) {
          const button = doc.createElement("button");
          button.className = "btn quiet seal-pick";
          button.setAttribute("type", "button");
          button.setAttribute("data-id", idOf(item));
          button.setAttribute("aria-pressed", String(idOf(item) === selected));
          button.textContent = text;
          cell.appendChild(button);
        } else {
          cell.textContent = text;
        }
        row.appendChild(cell);
      });
      return row;
    });
    if (rows.length === 0 && empty !== null) rows.push(emptyTableRow(columns, empty, doc));
    replaceChildrenIfChanged(list, ...rows);
    if (focused !== null) {
      Array.from(list.querySelectorAll("button"))
        .find((button) => button.getAttribute("data-id") === focused)
        ?.focus();
    }
  }

  function markSelected(listId, selected) {
    for (const row of Array.from(get(listId).querySelectorAll("tr"))) {
      if (row.getAttribute("data-id") === null) continue;
      row.setAttribute("aria-selected", String(row.getAttribute("data-id") === selected));
    }
    for (const button of Array.from(get(listId).querySelectorAll("button"))) {
      button.setAttribute("aria-pressed", String(button.getAttribute("data-id") === selected));
    }
  }

  function drawFiles() {
    const now = clock.now();
    drawSelectable(
      ids.list,
      files,
      (file) => file.fileId,
      (file) => sealedFileCells(file, now),
      selectedFile,
      SEALED_FILE_COLUMNS,
      filesNote ?? NO_SEALED_FILES,
    );
  }

  function drawRequests() {
    const now = clock.now();
    drawSelectable(
      ids.requestList,
      requests,
      (request) => request.requestId,
      (request) => keyringRequestCells(request, now),
      selectedRequest,
      KEYRING_REQUEST_COLUMNS,
      requestsNote,
    );
  }

  // The pool's sealed files (every 15 s, at start and after a seal). A read overtaken by a
  // newer one is dropped; a failure shows its words in the list and the next read tries again.
  async function refreshSealedFiles() {
    filesGeneration += 1;
    const mine = filesGeneration;
    const settled = await settle(() => invoke("hub_sealed_files"));
    if (mine !== filesGeneration) return;
    if (settled.status === "fulfilled") {
      ({ files, note: filesNote } = sealedFilesFromAnswer(settled.value));
    } else {
      files = [];
      filesNote = listNote(settled.reason, hubMachine());
    }
    drawFiles();
    // The teaching form offers the same files.
    onSealedFiles?.();
  }

  async function readKeyringRequests() {
    requestsGeneration += 1;
    const mine = requestsGeneration;
    const settled = await settle(() => invoke("hub_keyring_requests"));
    if (mine !== requestsGeneration) return;
    if (settled.status === "fulfilled") {
      ({ requests, note: requestsNote } = keyringRequestsFromAnswer(settled.value));
    } else {
      requests = [];
      requestsNote = listNote(settled.reason, hubMachine());
    }
    drawRequests();
  }

  // The periodic read of the keyring requests: only while the approval panel shows.
  function readKeyringRequestsWhileShown() {
    return shows(get(ids.approvePanel)) ? readKeyringRequests() : Promise.resolve();
  }

  function say(id, words) {
    writeText(get(id), words);
  }

  // Runs one act of a button; the button is disabled while it runs and a press meanwhile is
  // ignored. Acts that must not overlap name every button of their group (the first is their
  // own): the whole group is disabled while one of them runs. The act is handed
  // `ask(command, payload)`, which gives the command's answer, or FAILED after writing the
  // failure into the act's outcome line behind its prefix, and `tell(words)`, which writes
  // that line.
  async function act(buttonIds, outcomeId, prefix, body) {
    const group = Array.isArray(buttonIds) ? buttonIds : [buttonIds];
    if (group.some((id) => running.has(id))) return;
    for (const id of group) {
      running.add(id);
      get(id).disabled = true;
    }
    const ask = async (command, payload) => {
      const settled = await settle(() => invoke(command, payload));
      if (settled.status === "fulfilled") return settled.value;
      say(outcomeId, failureWords(prefix, settled.reason));
      return FAILED;
    };
    try {
      await body(ask, (words) => say(outcomeId, words));
    } finally {
      for (const id of group) {
        running.delete(id);
        get(id).disabled = false;
      }
    }
  }

  function sealFile() {
    return act(ids.put, ids.putOutcome, "seal", async (ask, tell) => {
      const file = get(ids.fileInput).files?.[0];
      if (!file) return tell(SEAL_PICK_FIRST);
      const fileName = String(file.name ?? "");
      if (typeof file.size === "number" && file.size > SEAL_BYTES_LIMIT) {
        return tell(sealTooLargeWords(fileName));
      }
      tell(`sealing ${fileName}…`);
      const read = await settle(() => readFile(file));
      if (read.status === "rejected") return tell(failureWords("seal", read.reason));
      const bytesBase64 = base64OfBytes(read.value);
      const answer = await ask("control_seal_put", { fileName, bytesBase64 });
      if (answer === FAILED) return;
      tell(sealPutWords(answer, fileName));
      timers.after(FOLLOW_UP_DELAYS.sealPut, () =>
        settle(() => refreshStatus()).then(() => refreshSealedFiles()),
      );
    });
  }

  function readBack() {
    return act(ids.get, ids.getOutcome, "read back", async (ask, tell) => {
      if (selectedFile === null) return tell(READ_BACK_CHOOSE_FIRST);
      const answer = await ask("control_seal_get", { fileId: selectedFile, name: null });
      if (answer === FAILED) return;
      tell(sealGetWords(answer));
      timers.after(FOLLOW_UP_DELAYS.sealGet, () => refreshStatus());
    });
  }

  function hideCodes() {
    get(ids.codes).textContent = "";
    get(ids.codesPanel).hidden = true;
  }

  // Creating the keyring and recovering it never run together: codes shown for a keyring the
  // other act replaced would be worthless.
  const KEYRING_CEREMONY = [ids.init, ids.recover];

  function createKeyring() {
    return act(KEYRING_CEREMONY, ids.keyringOutcome, "keyring", async (ask, tell) => {
      hideCodes();
      const receipt = await ask("seal_keyring_init");
      if (receipt === FAILED) return;
      const outcome = keyringInitOutcome(receipt);
      if (outcome.codes.length > 0) {
        get(ids.codes).textContent = outcome.codes.join("\n");
        get(ids.codesPanel).hidden = false;
        offerNotice("sealed-storage");
      }
      tell(outcome.words);
    });
  }

  function recoverKeyring() {
    return act([ids.recover, ids.init], ids.keyringOutcome, "keyring", async (ask, tell) => {
      const field = get(ids.recoverCodes);
      const codes = recoveryCodesFrom(field.value);
      field.value = "";
      if (codes.length === 0) return tell(RECOVER_TYPE_CODES);
      const receipt = await ask("seal_keyring_recover", { codes });
      if (receipt !== FAILED) tell(keyringRecoverWords(receipt));
    });
  }

  function requestAccess() {
    return act(ids.request, ids.keyringOutcome, "keyring", async (ask, tell) => {
      const answer = await ask("control_seal_keyring_request");
      if (answer === FAILED) return;
      tell(keyringRequestWords(answer));
      timers.after(FOLLOW_UP_DELAYS.keyringRequest, () => refreshStatus());
    });
  }

  function approve() {
    return act(ids.approve, ids.approveOutcome, "keyring", async (ask, tell) => {
      const requestId = selectedRequest;
      if (requestId === null || !requests.some((request) => request.requestId === requestId)) {
        return tell(APPROVE_CHOOSE_FIRST);
      }
      const fingerprint = String(get(ids.fingerprint).value ?? "").trim();
      if (fingerprint === "") return tell(APPROVE_TYPE_FINGERPRINT);
      const answer = await ask("control_seal_keyring_approve", { requestId, fingerprint });
      if (answer === FAILED) return;
      tell(keyringApproveWords(answer));
      if (answer?.queued === true) get(ids.fingerprint).value = "";
      timers.after(FOLLOW_UP_DELAYS.keyringApprove, () => readKeyringRequests());
    });
  }

  function toggleApprovePanel() {
    const panel = get(ids.approvePanel);
    panel.hidden = !panel.hidden;
    get(ids.approveToggle).setAttribute("aria-expanded", String(!panel.hidden));
    if (!panel.hidden) readKeyringRequests();
  }

  // Selection by a press on a row; the row's id is read from the button pressed.
  function wireSelection(listId, choose) {
    get(listId).addEventListener("click", (event) => {
      for (let at = event.target; at && at !== get(listId); at = at.parentElement) {
        const id = at.getAttribute?.("data-id");
        if (id) {
          choose(id);
          markSelected(listId, id);
          return;
        }
      }
    });
  }

  // Draws what the daemon's status says of this device's keyring.
  function renderStatus(status) {
    say(ids.keyringLine, keyringLine(status));
  }

  function wire() {
    get(ids.put).addEventListener("click", () => sealFile());
    get(ids.get).addEventListener("click", () => readBack());
    get(ids.init).addEventListener("click", () => createKeyring());
    get(ids.codesHide).addEventListener("click", () => hideCodes());
    get(ids.recover).addEventListener("click", () => recoverKeyring());
    get(ids.request).addEventListener("click", () => requestAccess());
    get(ids.approveToggle).addEventListener("click", () => toggleApprovePanel());
    get(ids.approve).addEventListener("click", () => approve());
    wireSelection(ids.list, (id) => {
      selectedFile = id;
    });
    wireSelection(ids.requestList, (id) => {
      selectedRequest = id;
    });
    renderStatus(null);
  }

  return {
    wire,
    renderStatus,
    refreshSealedFiles,
    readKeyringRequests,
    readKeyringRequestsWhileShown,
    sealFile,
    readBack,
    createKeyring,
    recoverKeyring,
    requestAccess,
    approve,
    selectedFile: () => selectedFile,
    files: () => files,
    filesNote: () => filesNote,
    selectedRequest: () => selectedRequest,
  };
}

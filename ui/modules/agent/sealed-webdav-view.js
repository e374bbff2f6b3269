// The panel "Open sealed files in Finder or Explorer" in Depth › Pooled storage: the switch of
// the daemon's local WebDAV door onto sealed files, its address, the one-time credential for
// an app the person names, and the approved credentials with their Revoke buttons. The lines
// and words come from sealed-webdav.js.
//
// The panel keeps nothing but what it shows: a one-time credential lives only in its secret
// element until "Done — hide credential", an approval of another, or the door going off.

import { element } from "../frame/frame.js";
import {
  credentialOutcome,
  enableOutcomeWords,
  revokeOutcomeWords,
  sealedWebDavView,
} from "./sealed-webdav.js";
import { writeText } from "../common/view-dom.js";

export const SEALED_WEBDAV_IDS = Object.freeze({
  status: "sealed-webdav-status",
  on: "sealed-webdav-on",
  off: "sealed-webdav-off",
  address: "sealed-webdav-address",
  appName: "sealed-webdav-app-name",
  write: "sealed-webdav-write",
  credential: "sealed-webdav-credential",
  secretPanel: "sealed-webdav-secret-panel",
  secret: "sealed-webdav-secret",
  secretDone: "sealed-webdav-secret-done",
  outcome: "sealed-webdav-outcome",
  grants: "sealed-webdav-grants",
});

const ids = SEALED_WEBDAV_IDS;

// What each grants list last drew, so a status answer every few seconds does not replace a
// Revoke button that is being pressed.
const drawnGrants = new WeakMap();

function settle(read) {
  return Promise.resolve()
    .then(read)
    .then(
      (value) => ({ status: "fulfilled", value }),
      (reason) => ({ status: "rejected", reason }),
    );
}

function hideSecret(doc) {
  writeText(element(ids.secret, doc), "");
  element(ids.secretPanel, doc).hidden = true;
}

// Draws the panel from the status answer's `sealedWebdav`.
export function renderSealedWebDav(view, doc = globalThis.document) {
  const drawn = sealedWebDavView(view);
  writeText(element(ids.status, doc), drawn.status);
  writeText(element(ids.address, doc), drawn.address);
  element(ids.on, doc).disabled = drawn.onDisabled;
  element(ids.off, doc).disabled = drawn.offDisabled;
  element(ids.credential, doc).disabled = drawn.credentialDisabled;
  if (!drawn.secretAllowed) hideSecret(doc);
  const list = element(ids.grants, doc);
  const key = JSON.stringify(drawn.grants);
  if (drawnGrants.get(list) === key) return;
  drawnGrants.set(list, key);
  list.replaceChildren(
    ...drawn.grants.map((grant) => {
      const row = doc.createElement("li");
      const line = doc.createElement("span");
      line.textContent = grant.line;
      const revoke = doc.createElement("button");
      revoke.className = "btn quiet";
      revoke.setAttribute("type", "button");
      revoke.setAttribute("data-token-id", grant.tokenId);
      revoke.textContent = "Revoke";
      row.appendChild(line);
      row.appendChild(revoke);
      return row;
    }),
  );
}

// Makes the panel and wires its buttons, once. Gives { render, refresh }: `render(view)` draws a
// `sealedWebdav` view, `refresh()` asks the daemon for the door's status and draws it.
export function createSealedWebDavView({ invoke, doc }) {
  const ownerDoc = doc ?? globalThis.document;
  const get = (id) => element(id, ownerDoc);
  // One of the panel's calls at a time, so a double press cannot mint a credential that is
  // never shown.
  let busy = false;

  const render = (view) => renderSealedWebDav(view, ownerDoc);

  async function refresh() {
    const settled = await settle(() => invoke("control_sealed_webdav_status"));
    if (settled.status === "fulfilled" && settled.value?.status === "ok") {
      render(settled.value.sealedWebdav);
    }
  }

  async function exclusive(act) {
    if (busy) return;
    busy = true;
    try {
      await act();
    } finally {
      busy = false;
    }
  }

  function setEnabled(enabled) {
    return exclusive(async () => {
      if (!enabled) hideSecret(ownerDoc);
      const settled = await settle(() => invoke("control_sealed_webdav_enable", { enabled }));
      get(ids.outcome).textContent = enableOutcomeWords(enabled, settled);
      await refresh();
    });
  }

  function approve() {
    return exclusive(async () => {
      hideSecret(ownerDoc);
      const appName = String(get(ids.appName).value ?? "").trim();
      if (appName === "") {
        get(ids.outcome).textContent = "Name this file manager first.";
        return;
      }
      const write = get(ids.write).checked === true;
      const settled = await settle(() =>
        invoke("control_sealed_webdav_credential", { appName, write }),
      );
      const outcome = credentialOutcome(settled);
      get(ids.outcome).textContent = outcome.words;
      if (outcome.token === null) return;
      get(ids.secret).textContent = outcome.token;
      get(ids.secretPanel).hidden = false;
      await refresh();
    });
  }

  function revoke(tokenId) {
    return exclusive(async () => {
      const settled = await settle(() => invoke("control_app_revoke", { tokenId }));
      get(ids.outcome).textContent = revokeOutcomeWords(settled);
      hideSecret(ownerDoc);
      await refresh();
    });
  }

  get(ids.on).addEventListener("click", () => setEnabled(true));
  get(ids.off).addEventListener("click", () => setEnabled(false));
  get(ids.credential).addEventListener("click", () => approve());
  get(ids.secretDone).addEventListener("click", () => hideSecret(ownerDoc));
  get(ids.grants).addEventListener("click", (event) => {
    for (let at = event.target; at && at !== get(ids.grants); at = at.parentElement) {
      const tokenId = at.getAttribute?.("data-token-id");
      if (tokenId) {
        revoke(tokenId);
        return;
      }
    }
  });

  return { render, refresh, setEnabled, approve, revoke };
}

// The main page's one call: the panel made and wired. `doc` is the page's document.
export function wireSealedWebDav(invoke, doc = globalThis.document) {
  return createSealedWebDavView({ invoke, doc });
}

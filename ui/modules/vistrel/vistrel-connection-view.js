// The DOM side of the Vistrel section's "Pool connection": its buttons, its status line and
// the poll every 3 seconds for the life of the page. `deps` holds only what the panel uses:
// `{ invoke, element, setText, epoch, identity, refreshStatus, showDepthSection, timers,
// confirmed }`.

import {
  VISTREL_POLL_MS,
  createVistrelConnection,
  disconnectDisabled,
  requestDisabled,
  vistrelConnectionLine,
} from "./vistrel-connection.js";
import { revealClear } from "../common/view-dom.js";

export const VISTREL_CONNECTION_IDS = Object.freeze({
  request: "vistrel-connection-request",
  review: "vistrel-connection-review",
  disconnect: "vistrel-connection-disconnect",
  status: "vistrel-connection-status",
});

export function createVistrelConnectionView(deps) {
  const connection = createVistrelConnection({
    invoke: (command) => deps.invoke(command, {}),
    epoch: deps.epoch,
    identity: deps.identity,
    confirmed: (flag) => deps.confirmed?.(flag),
    refreshStatus: () => deps.refreshStatus(),
    render,
  });

  function render() {
    const view = connection.view();
    const busy = connection.busy();
    const request = deps.element(VISTREL_CONNECTION_IDS.request);
    const disconnect = deps.element(VISTREL_CONNECTION_IDS.disconnect);
    if (request) request.disabled = requestDisabled(busy, view);
    if (disconnect) disconnect.disabled = disconnectDisabled(busy, view);
    if (view !== null) deps.setText(VISTREL_CONNECTION_IDS.status, vistrelConnectionLine(view));
  }

  function wire() {
    deps.element(VISTREL_CONNECTION_IDS.request)?.addEventListener("click", () => {
      connection.action("vistrel_app_request");
    });
    deps.element(VISTREL_CONNECTION_IDS.disconnect)?.addEventListener("click", () => {
      connection.action("vistrel_app_disconnect");
    });
    deps.element(VISTREL_CONNECTION_IDS.review)?.addEventListener("click", () => {
      deps.showDepthSection("consent");
      revealClear(deps.element("app-connections-panel"), "center");
    });
    render();
    connection.action("vistrel_app_poll");
    const handle = deps.timers.setInterval(() => connection.action("vistrel_app_poll"), VISTREL_POLL_MS);
    return () => deps.timers.clearInterval(handle);
  }

  return { wire, action: connection.action, busy: connection.busy, view: connection.view };
}

// Removing a device that has just joined through the six digits shown here. The nearby-host
// card feeds the nearby record with each state answer and draws its rows from it; its
// "Remove ({s} s)" button calls `nearbyRemove(nodeId)`, which previews, asks the person and
// removes (sealed-removal.js), then redraws the card and reads the roster and the sealed files
// again.

import { createNearbyRecord, performSealedRemoval, removalContext } from "./sealed-removal.js";
import { describeError } from "../common/wording.js";

// `confirm(message)` is the window's confirmation dialog; `renderNearby()` redraws the nearby
// card (when there is one).
export function createSealedRemovalView({
  invoke, confirm, clock, lastIdentity, refreshRoster, refreshSealedFiles, renderNearby,
}) {
  const record = createNearbyRecord();

  async function readContext(nodeId) {
    const health = await invoke("hub_health");
    return removalContext(health, lastIdentity(), record.offered(nodeId));
  }

  async function nearbyRemove(nodeId) {
    try {
      const removed = await performSealedRemoval({
        nodeId,
        readContext: () => readContext(nodeId),
        preview: () => invoke("hub_node_removal_preview", { nodeId }),
        confirm: async (message) => Boolean(await confirm(message)),
        remove: () => invoke("hub_node_remove", { nodeId }),
        now: () => clock.now(),
      });
      if (removed) {
        record.markRemoved(nodeId);
        record.setError(null);
      }
    } catch (error) {
      record.setError(describeError(error));
    }
    renderNearby?.();
    await Promise.allSettled([refreshRoster(), refreshSealedFiles()]);
  }

  return { record, nearbyRemove };
}

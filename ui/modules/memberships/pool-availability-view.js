// The page's side of the availability subscriptions: it follows home and every membership of
// the memberships list, subscribing the pools that came and unsubscribing the ones gone. The
// readings themselves arrive as "pool-availability" events, which the pools strip hears and
// keeps; this module keeps no reading and draws nothing.

import { followedPools, subscriptionChanges } from "./pool-availability.js";
import { describeError } from "../common/wording.js";

export function createPoolAvailabilityView(deps) {
  const { invoke, canListen = () => true, onRefused = () => {}, onForgotten = () => {} } = deps;
  let followed = [];

  // Follows the pools of this memberships list: subscribes the new ones, unsubscribes the
  // ones gone and has their readings forgotten (`onForgotten(id)`). A refused subscribe is
  // told with its words (`onRefused(id, words)`) and left for the next list to try again.
  // Without a way to hear the events, nothing is subscribed.
  async function follow(membershipRows) {
    if (!canListen()) return;
    const wanted = followedPools(membershipRows);
    const { subscribe, unsubscribe } = subscriptionChanges(followed, wanted);
    followed = wanted;
    for (const id of unsubscribe) onForgotten(id);
    await Promise.all([
      ...unsubscribe.map((id) => invoke("pool_availability_unsubscribe", { id }).catch(() => null)),
      ...subscribe.map((id) =>
        invoke("pool_availability_subscribe", { id }).catch((error) => {
          followed = followed.filter((kept) => kept !== id);
          onRefused(id, describeError(error));
        }),
      ),
    ]);
  }

  return { follow };
}

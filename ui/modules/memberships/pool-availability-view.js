// The page's side of the availability subscriptions: it follows home and every membership of
// the memberships list, keeps the latest reading of each pool, and hands the readings to
// whoever draws them (`onReadings`). It draws nothing itself.

import {
  AVAILABILITY_EVENT,
  followedPools,
  keepFollowed,
  recordAvailability,
  subscriptionChanges,
} from "./pool-availability.js";
import { describeError } from "../common/wording.js";

export function createPoolAvailabilityView(deps) {
  const {
    invoke, listen, canListen = () => true, onReadings = () => {}, onRefused = () => {},
    onForgotten = () => {},
  } = deps;
  let readings = new Map();
  let followed = [];
  let unlisten = null;

  function publish() {
    onReadings(readings);
  }

  function start() {
    if (unlisten === null && typeof listen === "function") {
      unlisten = listen(AVAILABILITY_EVENT, (payload) => {
        // A late event of a pool no longer followed is dropped.
        if (!followed.includes(payload?.membershipId)) return;
        readings = recordAvailability(readings, payload);
        publish();
      });
    }
  }

  // Follows the pools of this memberships list: subscribes the new ones, unsubscribes the
  // ones gone and forgets their readings (`onForgotten(id)`). A refused subscribe is told with
  // its words (`onRefused(id, words)`) and left for the next list to try again.
  // Without a way to hear the events, nothing is subscribed.
  async function follow(membershipRows) {
    if (!canListen()) return;
    start();
    const wanted = followedPools(membershipRows);
    const { subscribe, unsubscribe } = subscriptionChanges(followed, wanted);
    followed = wanted;
    readings = keepFollowed(readings, followed);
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
    publish();
  }

  async function stop() {
    if (unlisten !== null) {
      unlisten();
      unlisten = null;
    }
    const ids = followed;
    followed = [];
    await Promise.all(ids.map((id) => invoke("pool_availability_unsubscribe", { id }).catch(() => null)));
  }

  return { follow, stop, readings: () => readings };
}

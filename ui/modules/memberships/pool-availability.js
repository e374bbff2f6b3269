// The pools' availability readings as the page keeps them: the latest "pool-availability"
// event of each pool, and which pools to subscribe or unsubscribe when the memberships list
// changes. Nothing here reads the page or the native side.

export const AVAILABILITY_EVENT = "pool-availability";
export const HOME_POOL = "home";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value) => typeof value === "string";

// A payload as the native side sends it: {at, body, error, membershipId}; null when it is not.
export function readAvailability(payload) {
  if (!isObject(payload) || !isText(payload.membershipId) || !isText(payload.at)) return null;
  return {
    membershipId: payload.membershipId,
    at: payload.at,
    body: payload.body ?? null,
    error: isText(payload.error) ? payload.error : null,
  };
}

// The readings with one event laid over them; an event older than the pool's reading (its `at`
// earlier) changes nothing. Gives a new map.
export function recordAvailability(readings, payload) {
  const reading = readAvailability(payload);
  const next = new Map(readings);
  if (reading === null) return next;
  const previous = next.get(reading.membershipId);
  if (previous && previous.at > reading.at) return next;
  next.set(reading.membershipId, reading);
  return next;
}

// The pools to follow: home and every membership id of the list, in the list's order.
export function followedPools(membershipRows) {
  const ids = [HOME_POOL];
  for (const row of Array.isArray(membershipRows) ? membershipRows : []) {
    if (isObject(row) && isText(row.id) && !ids.includes(row.id)) ids.push(row.id);
  }
  return ids;
}

// What to change when the followed pools go from `current` to `wanted`.
export function subscriptionChanges(current, wanted) {
  return {
    subscribe: wanted.filter((id) => !current.includes(id)),
    unsubscribe: current.filter((id) => !wanted.includes(id)),
  };
}

// Forgets the readings of pools no longer followed.
export function keepFollowed(readings, followed) {
  return new Map([...readings].filter(([id]) => followed.includes(id)));
}

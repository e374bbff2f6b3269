// Which pools' availability the page subscribes to: home and every membership, and what to
// subscribe or unsubscribe when the memberships list changes. Nothing here reads the page or
// the native side.

export const HOME_POOL = "home";

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const isText = (value) => typeof value === "string";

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

// Depth › Pools on the page: the memberships as memberships_list answers them, each reachable
// membership's daemon status read in turn, the rows drawn from both, a guest's Contribute and
// Use switches with the plaintext notice that Use waits for, the guest and Lunderby leaves,
// and the Lunderby worker's "Offers and leases". Which words each row says lives in
// pools.js; how a membership's policy is written lives in membership-policy.js.
//
// The page never builds markup from data: every row is made of elements whose text and
// attributes are set from the answers.

import { requireCurrentPolicyEdit, POLICY_CHANGED } from "../agent/consent-policy.js";
import { createMembershipPolicyWriter, membershipEditCurrent } from "../agent/membership-policy.js";
import {
  arbiterRows,
  CONTRIBUTE_CHANGED,
  CONTRIBUTE_LABEL,
  guestLeaveWords,
  guestRowStands,
  HOME_ROW_NAME,
  HOME_ROW_VALUE,
  isGuest,
  LEAVE_THIS_POOL,
  LEAVING,
  membershipName,
  membershipValue,
  noticeHeading,
  noticeWatch,
  offerWords,
  PUBLIC_MEMBERSHIP,
  publicLeaveWords,
  RECORDING_TAP,
  tiersSentence,
  USE_CHANGED,
  useLabel,
} from "./pools.js";
import { isObject, isText } from "../common/values.js";
import { describeError } from "../common/wording.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const POOLS_IDS = Object.freeze({
  rows: "pools-rows",
  outcome: "pools-membership-outcome",
  arbiter: "arbiter-rows",
  publicLeave: "public-leave-button",
  publicLeaveOutcome: "public-leave-outcome",
});

export const MEMBERSHIP_NOTICE_IDS = Object.freeze({
  panel: "membership-notice",
  heading: "membership-notice-heading",
  accept: "membership-notice-accept",
  cancel: "membership-notice-cancel",
  outcome: "membership-notice-outcome",
});

// The controls of a guest row carry the membership's id and their role as data attributes,
// so they can be found without ids made from data.
export const MEMBERSHIP_CONTROL = Object.freeze({
  contribute: "contribute",
  use: "use",
  leave: "leave",
});

// The checked state each membership switch was drawn with.
const drawnChecked = new WeakMap();

export function createPoolsView({
  doc, invoke, element, setText, reportOutcome, actionEpoch, afterMemberships, ceilings,
}) {
  // The latest memberships and their daemons' statuses, as last rendered.
  const reading = { rows: [], statuses: new Map() };
  // Refreshes are numbered; one that finishes after a later one has rendered is dropped, but
  // a refresh is never dropped just because another began (a slow daemon would otherwise keep
  // every refresh from rendering).
  let refreshesBegun = 0;
  let lastRendered = 0;
  // What the plaintext notice watched at the last rendering.
  let watched = null;
  // The reading the membership rows were last drawn from, as one text.
  let drawnPrint = null;
  // Guest memberships whose tap was recorded by this page; their Use is written at once even
  // before a read of the list shows the time.
  const tapped = new Set();
  const notice = { open: false, id: null, edit: null, joinedNodeId: null };

  function rowOf(id) {
    return reading.rows.find((row) => row?.id === id) ?? null;
  }

  function statusOf(id) {
    return reading.statuses.get(id) ?? null;
  }

  const writer = createMembershipPolicyWriter({
    invoke,
    actionEpoch: actionEpoch,
    membership: (id) => {
      const row = rowOf(id);
      return row === null ? null : { row, status: statusOf(id) };
    },
    refreshMemberships: () => refreshMemberships(),
  });

  // Reads the memberships, then each reachable membership's status one after another, and
  // renders. A failed list renders as no memberships.
  async function refreshMemberships() {
    refreshesBegun += 1;
    const mine = refreshesBegun;
    let rows;
    try {
      const answer = await invoke("memberships_list");
      rows = Array.isArray(answer?.memberships) ? answer.memberships.filter(isObject) : [];
    } catch {
      rows = null;
    }
    const statuses = new Map();
    for (const row of rows ?? []) {
      if (row.reachable !== true || !isText(row.id)) continue;
      try {
        statuses.set(row.id, await invoke("control_status_membership", { id: row.id }));
      } catch {
        // A status that cannot be read is forgotten.
      }
    }
    if (mine < lastRendered) return;
    lastRendered = mine;
    reading.rows = rows ?? [];
    reading.statuses = statuses;
    renderPools();
  }

  function make(tag, className, words) {
    const node = doc.createElement(tag);
    if (className) node.className = className;
    if (words !== undefined) node.textContent = words;
    return node;
  }

  function nameValueRow(name, value) {
    const item = make("li", "pools-row");
    item.appendChild(make("span", "pools-row-name", name));
    item.appendChild(make("span", "pools-row-value sub", value));
    return item;
  }

  function membershipSwitch(row, control, label, checked, onChange) {
    const wrap = make("label", "toggle");
    const input = make("input");
    input.setAttribute("type", "checkbox");
    input.setAttribute("role", "switch");
    input.setAttribute("data-membership", row.id);
    input.setAttribute("data-control", control);
    input.checked = checked;
    drawnChecked.set(input, checked);
    input.disabled = row.reachable !== true;
    input.addEventListener("change", () => onChange(input));
    wrap.appendChild(input);
    wrap.appendChild(make("span", "", label));
    return wrap;
  }

  // The elements of one membership: its row, and for a guest its controls under it.
  function membershipRowElements(row) {
    const items = [nameValueRow(membershipName(row), membershipValue(row))];
    if (!isGuest(row)) return items;
    const status = statusOf(row.id);
    const policy = isObject(status?.policy) ? status.policy : {};
    const joinedNodeId = row.joinedNodeId ?? null;
    const controls = make("li", "pools-row pools-guest-row");
    const offered = tiersSentence(row.guestProfile) + offerWords(row, status);
    controls.appendChild(make("span", "sub", offered));
    const contribute = membershipSwitch(
      row,
      MEMBERSHIP_CONTROL.contribute,
      CONTRIBUTE_LABEL,
      policy.enabled === true,
      (input) => contributeChanged(row.id, joinedNodeId, input),
    );
    const use = membershipSwitch(
      row,
      MEMBERSHIP_CONTROL.use,
      useLabel(row),
      policy.agentAccess === true,
      (input) => useChanged(row.id, joinedNodeId, input),
    );
    controls.appendChild(contribute);
    controls.appendChild(use);
    const leave = make("button", "btn quiet", LEAVE_THIS_POOL);
    leave.setAttribute("type", "button");
    leave.setAttribute("data-membership", row.id);
    leave.setAttribute("data-control", MEMBERSHIP_CONTROL.leave);
    leave.addEventListener("click", () => leaveGuest(row.id, leave));
    controls.appendChild(leave);
    items.push(controls);
    return items;
  }

  function renderArbiter() {
    const joined = rowOf(PUBLIC_MEMBERSHIP) !== null;
    const list = element(POOLS_IDS.arbiter);
    const nodes = [];
    for (const [label, value] of arbiterRows(joined, statusOf(PUBLIC_MEMBERSHIP))) {
      nodes.push(make("dt", "", label), make("dd", "", value));
    }
    replaceChildrenIfChanged(list, ...nodes);
    element(POOLS_IDS.publicLeave).hidden = !joined;
  }

  function renderPools() {
    // Each pool's share-ceiling editor follows its rows and takes the reading at every render;
    // while one holds the focus the rows stand as they are, so typing is never cut short.
    const ids = ["home", ...reading.rows.map((row) => row.id)];
    const editors = new Map(ids.map((id) => [id, ceilings ? [ceilings.editorFor(id)] : []]));
    ceilings?.keepOnly(reading.rows.map((row) => row.id));
    // The same reading, with every switch still as it was drawn, leaves the rows as they are:
    // the page neither repaints nor moves under the person reading it. A switch flipped by hand
    // whose write did not take is drawn again from the reading.
    const print = JSON.stringify([reading.rows, reading.rows.map((row) => statusOf(row.id) ?? null)]);
    const list = element(POOLS_IDS.rows);
    const asDrawn = Array.from(list.querySelectorAll("input[data-control]"))
      .every((input) => !drawnChecked.has(input) || drawnChecked.get(input) === input.checked);
    const kept = print === drawnPrint && asDrawn;
    if (!ceilings?.holdsFocus() && !kept) {
      const items = [nameValueRow(HOME_ROW_NAME, HOME_ROW_VALUE), ...editors.get("home")];
      for (const row of reading.rows) items.push(...membershipRowElements(row), ...editors.get(row.id));
      list.replaceChildren(...items);
      drawnPrint = print;
    }
    renderArbiter();
    const now = noticeWatch(reading.rows, statusOf);
    if (notice.open && watched !== null && now !== watched) closeMembershipNotice();
    watched = now;
    afterMemberships?.();
  }

  // The guest's row as listed now, when it still stands for the row the control was drawn for.
  function standingGuest(id, joinedNodeId) {
    const row = rowOf(id);
    return guestRowStands(row, joinedNodeId) ? row : null;
  }

  function refuseChanged(input, value, words) {
    input.checked = value === true;
    input.disabled = true;
    setText(POOLS_IDS.outcome, words);
  }

  function writeAndReport(id, patch) {
    return reportOutcome(POOLS_IDS.outcome, writer.writeMembershipPolicy(id, patch));
  }

  function contributeChanged(id, joinedNodeId, input) {
    if (standingGuest(id, joinedNodeId) === null) {
      refuseChanged(input, statusOf(id)?.policy?.enabled, CONTRIBUTE_CHANGED);
      return Promise.resolve();
    }
    return writeAndReport(id, { enabled: input.checked });
  }

  function useChanged(id, joinedNodeId, input) {
    const row = standingGuest(id, joinedNodeId);
    if (row === null) {
      refuseChanged(input, statusOf(id)?.policy?.agentAccess, USE_CHANGED);
      return Promise.resolve();
    }
    // The first turn on is never written: the notice opens, and Use is written only once the
    // person has read it and the tap is recorded.
    if (input.checked && !isText(row.plaintextNoticeAcceptedAt) && !tapped.has(id)) {
      input.checked = false;
      showMembershipNotice(id);
      return Promise.resolve();
    }
    return writeAndReport(id, { agentAccess: input.checked });
  }

  function showMembershipNotice(id) {
    const row = rowOf(id);
    notice.open = true;
    notice.id = id;
    notice.edit = writer.capture(id);
    notice.joinedNodeId = row?.joinedNodeId ?? null;
    setText(MEMBERSHIP_NOTICE_IDS.heading, noticeHeading(row, id));
    setText(MEMBERSHIP_NOTICE_IDS.outcome, "");
    element(MEMBERSHIP_NOTICE_IDS.panel).hidden = false;
  }

  function closeMembershipNotice() {
    notice.open = false;
    notice.id = null;
    notice.edit = null;
    notice.joinedNodeId = null;
    element(MEMBERSHIP_NOTICE_IDS.panel).hidden = true;
  }

  async function acceptMembershipNotice() {
    const { id, edit, joinedNodeId } = notice;
    // The notice still shows this membership and snapshot, no cancelling action moved the
    // epoch, and the membership's row still stands as it did.
    const targetValid = () =>
      notice.open &&
      notice.id === id &&
      notice.edit === edit &&
      edit !== null &&
      actionEpoch.current === edit.epoch &&
      standingGuest(id, joinedNodeId) !== null;
    if (!targetValid() || isText(rowOf(id)?.plaintextNoticeAcceptedAt)) {
      closeMembershipNotice();
      return;
    }
    setText(MEMBERSHIP_NOTICE_IDS.outcome, RECORDING_TAP);
    try {
      const refusal = requireCurrentPolicyEdit(edit, (snapshot) =>
        membershipEditCurrent(snapshot, actionEpoch.current, id, rowOf(id), statusOf(id)),
      );
      if (refusal !== null) throw POLICY_CHANGED;
      await invoke("membership_notice_accept", { id });
      tapped.add(id);
      if (!targetValid()) {
        closeMembershipNotice();
        return;
      }
      await writer.writeMembershipPolicy(id, { agentAccess: true }, edit);
      if (notice.id === id) closeMembershipNotice();
    } catch (error) {
      if (targetValid()) setText(MEMBERSHIP_NOTICE_IDS.outcome, describeError(error));
    }
  }

  async function leaveGuest(id, button) {
    button.disabled = true;
    setText(POOLS_IDS.outcome, LEAVING);
    try {
      const answer = await invoke("guest_pool_leave", { id });
      setText(POOLS_IDS.outcome, guestLeaveWords(answer));
    } catch (error) {
      setText(POOLS_IDS.outcome, describeError(error));
    }
    await refreshMemberships();
  }

  // The button stays busy until the leave has answered and the memberships were read again.
  async function leavePublic() {
    const button = element(POOLS_IDS.publicLeave);
    button.disabled = true;
    setText(POOLS_IDS.publicLeaveOutcome, LEAVING);
    try {
      const answer = await invoke("public_pool_leave");
      setText(POOLS_IDS.publicLeaveOutcome, publicLeaveWords(answer));
    } catch (error) {
      setText(POOLS_IDS.publicLeaveOutcome, describeError(error));
    }
    try {
      await refreshMemberships();
    } finally {
      button.disabled = false;
    }
  }

  function wire() {
    const on = (id, action) => element(id).addEventListener("click", () => action());
    on(MEMBERSHIP_NOTICE_IDS.accept, acceptMembershipNotice);
    on(MEMBERSHIP_NOTICE_IDS.cancel, closeMembershipNotice);
    element(POOLS_IDS.publicLeave).addEventListener("click", () => leavePublic());
    renderPools();
  }

  return {
    wire,
    refreshMemberships,
    renderPools,
    writer,
    rows: () => reading.rows,
    statusOf,
    noticeOpen: () => notice.open,
    // A guest's Use flipped elsewhere (the pools strip): the same check, notice and write.
    useFlipped: (id, joinedNodeId, input) => useChanged(id, joinedNodeId, input),
    showMembershipNotice,
    acceptMembershipNotice,
    closeMembershipNotice,
  };
}

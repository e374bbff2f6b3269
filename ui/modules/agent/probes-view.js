// My machine's probes on the page: "Test all disks" (this machine's daemon, then every other
// live, admitted machine of the pool through the hub), "Test host bandwidth", "Confirm &
// advertise", and the last figures the status answer carries. The words come from
// probes.js; this module only calls, schedules and writes text.

import { FOLLOW_UP_DELAYS, createTimers } from "../common/polling.js";
import {
  ASKING_EVERY_DISK,
  advertiseWords,
  capabilitiesWords,
  diskBenchmarkWords,
  hostBandwidthWords,
  nodeRequestWords,
  probeWords,
  rosterFailureWords,
  rosterSplit,
  skippedWords,
} from "./probes.js";

export const PROBES_PANEL_IDS = Object.freeze({
  diskResult: "probe-disk-result",
  hostResult: "probe-host-result",
  capabilities: "probe-capabilities",
  disksButton: "probe-disks-button",
  hostButton: "probe-host-button",
  advertiseButton: "advertise-button",
  disksOutcome: "probe-disks-outcome",
  hostOutcome: "probe-host-outcome",
  advertiseOutcome: "advertise-outcome",
});

const ids = PROBES_PANEL_IDS;

function settle(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ status: "fulfilled", value }),
    (reason) => ({ status: "rejected", reason }),
  );
}

export function createProbesView({
  invoke, element, setText, clock, timers = createTimers(clock), lastStatus, refreshRoster,
  refreshStatus,
}) {

  // The last figures of the status answer; drawn after every taken status answer.
  function renderFromStatus(status) {
    const now = clock.now();
    setText(ids.diskResult, diskBenchmarkWords(status, now));
    setText(ids.hostResult, hostBandwidthWords(status, now));
    setText(ids.capabilities, capabilitiesWords(status));
  }

  // Runs one press with its button disabled, so a second press cannot overlap the first.
  async function whileDisabled(buttonId, work) {
    const button = element(buttonId);
    button.disabled = true;
    try {
      return await work();
    } finally {
      button.disabled = false;
    }
  }

  // Asks this machine's daemon to measure its disk, then every other admitted, live machine
  // of the roster, one after the other; each part's words join the outcome line as it comes.
  // The roster is read again a little later, when the requests have had time to show there.
  function testAllDisks() {
    return whileDisabled(ids.disksButton, async () => {
      const parts = [];
      const say = () => setText(ids.disksOutcome, parts.join(" · "));
      setText(ids.disksOutcome, ASKING_EVERY_DISK);
      parts.push(probeWords("this machine", await settle(invoke("control_disk_benchmark"))));
      say();
      const roster = await settle(invoke("hub_node_roster"));
      if (roster.status === "rejected") {
        parts.push(rosterFailureWords(roster.reason));
      } else {
        const split = rosterSplit(roster.value, lastStatus()?.nodeId);
        if (split.problem !== null) parts.push(split.problem);
        for (const nodeId of split.asked) {
          const request = invoke("hub_node_disk_benchmark_request", { nodeId });
          parts.push(nodeRequestWords(nodeId, await settle(request)));
          say();
        }
        const skipped = skippedWords(split.skipped);
        if (skipped !== null) parts.push(skipped);
      }
      say();
      timers.after(FOLLOW_UP_DELAYS.diskTestAll, () => refreshRoster());
      return parts;
    });
  }

  function testHostBandwidth() {
    return whileDisabled(ids.hostButton, async () => {
      const probe = await settle(invoke("control_host_bandwidth_benchmark"));
      const words = probeWords("host bandwidth", probe);
      setText(ids.hostOutcome, words);
      return words;
    });
  }

  // Hands the pool this machine's declared capabilities; the status and then the roster are
  // read again once the hub has had time to take them.
  function advertise() {
    return whileDisabled(ids.advertiseButton, async () => {
      const outcome = await settle(invoke("control_advertise"));
      const words = advertiseWords(outcome);
      setText(ids.advertiseOutcome, words);
      timers.after(FOLLOW_UP_DELAYS.advertise, () =>
        Promise.resolve(refreshStatus()).then(() => refreshRoster()),
      );
      return words;
    });
  }

  function wireProbes() {
    element(ids.disksButton).addEventListener("click", () => testAllDisks());
    element(ids.hostButton).addEventListener("click", () => testHostBandwidth());
    element(ids.advertiseButton).addEventListener("click", () => advertise());
  }

  // Before any status the figures read as not measured and nothing is declared.
  renderFromStatus(null);

  return { renderFromStatus, testAllDisks, testHostBandwidth, advertise, wireProbes };
}

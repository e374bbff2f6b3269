// The Add a device nearby card on the Surface: "Show six digits" starts the nearby host, the
// card reads its state every 2 s while the answer is live, "Stop" ends it, and each device
// that joined through the digits gets a row with its Remove button for its minute. The words
// come from nearby-host.js; the devices removed here and the card's error words are kept in
// the nearby record the removal flow shares (sealed-removal.js).

import { UNDER_WAY } from "../common/polling.js";
import { NEARBY_CARD_IDS, STARTING_ANSWER, nearbyCardShown, nearbyDrawing, nearbyLive } from "./nearby-host.js";
import { describeError } from "../common/wording.js";

const ids = NEARBY_CARD_IDS;

// deps: { doc, invoke, element, setText, timers (createTimers), record (the nearby record),
// nearbyRemove(nodeId) }
export function createNearbyHostView({ doc, invoke, element, setText, timers, record, nearbyRemove }) {
  let nearbyAnswer = null;
  let hubRecord = null;

  function take(answer) {
    nearbyAnswer = answer;
    record.take(answer);
  }

  // One reading of the host; a failure keeps the previous answer.
  async function readState() {
    try {
      take(await invoke("nearby_host_state"));
    } catch (error) {
      record.setError(describeError(error));
    }
    render();
  }
  const reading = timers.chain(UNDER_WAY.nearbyHostPeriod, readState, () => nearbyLive(nearbyAnswer));

  function keepReading() {
    if (nearbyLive(nearbyAnswer)) reading.kick();
  }

  function drawRows(rows) {
    const list = element(ids.joined);
    list.replaceChildren(
      ...rows.map((row) => {
        const item = doc.createElement("li");
        item.className = "node-row";
        const name = doc.createElement("span");
        name.className = "node-name";
        name.textContent = row.name;
        item.appendChild(name);
        if (row.button === null) {
          const removed = doc.createElement("span");
          removed.className = "sub";
          removed.textContent = "removed";
          item.appendChild(removed);
        } else {
          const button = doc.createElement("button");
          button.setAttribute("type", "button");
          button.className = "btn quiet";
          button.textContent = row.button;
          button.addEventListener("click", () => void nearbyRemove(row.nodeId));
          item.appendChild(button);
        }
        return item;
      }),
    );
    list.hidden = rows.length === 0;
  }

  function render() {
    const card = doc.getElementById(ids.card);
    if (!card) return;
    card.hidden = !nearbyCardShown(hubRecord);
    const drawn = nearbyDrawing(nearbyAnswer, record.error(), record.removed);
    setText(ids.digits, drawn.digits);
    element(ids.digits).hidden = !drawn.digitsShown;
    setText(ids.sentence, drawn.sentence);
    element(ids.show).hidden = !drawn.showButtonShown;
    element(ids.stop).hidden = !drawn.stopButtonShown;
    drawRows(drawn.rows);
  }

  async function nearbyShow() {
    const button = element(ids.show);
    button.disabled = true;
    record.setError(null);
    take(STARTING_ANSWER);
    render();
    try {
      take(await invoke("nearby_host_start"));
    } catch (error) {
      take(null);
      record.setError(describeError(error));
    }
    button.disabled = false;
    render();
    keepReading();
  }

  async function nearbyStop() {
    try {
      take(await invoke("nearby_host_stop"));
    } catch (error) {
      record.setError(describeError(error));
    }
    render();
    keepReading();
  }

  function wire() {
    if (!doc.getElementById(ids.card)) return;
    element(ids.show).addEventListener("click", () => void nearbyShow());
    element(ids.stop).addEventListener("click", () => void nearbyStop());
    render();
  }

  // The personal pool record as the readiness card read it (null when that failed).
  function takeHubRecord(answer) {
    hubRecord = answer ?? null;
    render();
  }

  return { wire, render, takeHubRecord, nearbyShow, nearbyStop, answer: () => nearbyAnswer };
}

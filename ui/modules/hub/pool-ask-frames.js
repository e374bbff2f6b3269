// The "pool-ask" frames of one ask, read the way every asking view reads them: the hub's own
// ask and the asks through a daemon emit the same event, told apart only by the ask id. Pure:
// an event goes in, what the view should change comes out. No document here.

import { isNumber, isObject, isText } from "../common/values.js";

// The hub's extension of a frame: the `zelph` of its `error`, else its own `zelph`.
export function askFrameExtension(frame) {
  if (!isObject(frame)) return null;
  if (isObject(frame.error) && frame.error.zelph !== undefined) return frame.error.zelph;
  return frame.zelph === undefined ? null : frame.zelph;
}

// The answer text a frame carries: the first choice's delta content when it is a non-empty
// text, else "".
export function askFrameText(frame) {
  if (!isObject(frame) || !Array.isArray(frame.choices) || frame.choices.length === 0) return "";
  const choice = frame.choices[0];
  if (!isObject(choice) || !isObject(choice.delta)) return "";
  return isText(choice.delta.content) ? choice.delta.content : "";
}

// The label of a refusal frame, and its words, or null for any other frame.
export function askFrameRefusal(frame, speaker) {
  if (!isObject(frame) || !Object.hasOwn(frame, "error")) return null;
  const error = frame.error;
  const code = isText(error?.code) ? error.code : "error";
  return {
    label: `pool · refused · ${code}`,
    body: isText(error?.message) ? error.message : `${speaker} refused without a message`,
  };
}

// The label while the pool's members warm up, or null when the extension says nothing of it.
export function warmingLabel(extension) {
  const warming = isObject(extension) ? extension.warming : undefined;
  if (!isObject(warming) || warming.stage === undefined || warming.stage === null) return null;
  let label = `pool · ${warming.stage}`;
  if (isNumber(warming.memberCount)) {
    const acknowledged = isNumber(warming.membersAcknowledged) ? warming.membersAcknowledged : 0;
    label += ` · ${acknowledged} of ${warming.memberCount} members`;
  }
  return label;
}

export const STREAMING_LABEL = "pool · streaming (unverified)";

// One ask's reading of its frames. `take(event)` gives null for an event of another ask (or
// one without a frame), else the step for the view:
//   routing: the extension to draw the routing line and citations from (once per ask), or null
//   label:   the message's new label, or null to keep it
//   body:    the message's new body, or null to keep it
//   scroll:  whether the log should scroll to its end
export function createAskFrames({ askId, speaker }) {
  let text = "";
  let routingDrawn = false;

  function take(event) {
    if (!isObject(event) || event.askId !== askId || !Object.hasOwn(event, "frame")) return null;
    const frame = event.frame;
    const step = { routing: null, label: null, body: null, scroll: false };
    const extension = askFrameExtension(frame);
    if (!routingDrawn && isObject(extension) && extension.routing !== undefined) {
      routingDrawn = true;
      step.routing = extension;
    }
    const refusal = askFrameRefusal(frame, speaker);
    if (refusal) {
      step.label = refusal.label;
      step.body = refusal.body;
      return step;
    }
    const warming = text === "" ? warmingLabel(extension) : null;
    if (warming) step.label = warming;
    const piece = askFrameText(frame);
    if (piece !== "") {
      text += piece;
      step.body = text;
      step.label = STREAMING_LABEL;
      step.scroll = true;
    }
    return step;
  }

  return {
    take,
    text: () => text,
    routingDrawn: () => routingDrawn,
    // The view draws a routing line of its own (a refusal before routing, for example).
    markRoutingDrawn: () => {
      routingDrawn = true;
    },
  };
}

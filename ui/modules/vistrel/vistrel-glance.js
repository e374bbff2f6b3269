// The Vistrel tile of At a glance: what a playback reading shows. Pure: no DOM.

export const VISTREL_PLAYING_TITLE = "Playing status reported by the open Vistrel window.";

const aboveZero = (value) => typeof value === "number" && Number.isFinite(value) && value > 0;

// The tile from one `vistrel_playback` answer and whether the document is still visible: it
// shows only for a reading that says Vistrel plays, and then says "Playing" with the picture's
// size when both sides are known. Any other answer hides it.
export function playbackTile(answer, visible) {
  const playback = answer?.playback;
  const playing =
    visible === true && answer?.status === "reading" && playback?.state === "playing";
  if (!playing) return { shown: false, value: "", title: "" };
  const size =
    aboveZero(playback.width) && aboveZero(playback.height)
      ? ` · ${playback.width} × ${playback.height}`
      : "";
  return { shown: true, value: `Playing${size}`, title: VISTREL_PLAYING_TITLE };
}

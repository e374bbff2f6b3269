// The Vistrel viewer: shows a local picture or video the person picks, with the engine's own
// decoders, and speaks to its host window over the one port the host's bootstrap carries
// ("zelph.vistrel-host/1"). Every capability is off in the only policy it accepts, so it
// answers itself with the refusal and tells the host it asked. The pool rows the host hands in
// are checked and aged on arrival (viewer-pools.js, through the channel of viewer-channel.js),
// and the shown file is offered to the host's file transfer (viewer-file-offer.js).

import { createViewerChannel, playbackReading } from "./viewer-channel.js";
import { createViewerFileOffer } from "./viewer-file-offer.js";

// The host channel; the pool rows it takes go to the screen below.
const channel = createViewerChannel({
  clock: {
    mono: () => performance.now(),
    wall: () => Date.now(),
    monoEpoch: () => performance.timeOrigin + performance.now(),
  },
  onPools: (rows) => view.pools(rows),
});

function inFrame() {
  try {
    return window.parent !== window;
  } catch {
    return true;
  }
}

// The file the viewer shows, lent to the host's file transfer; it stops with the page.
const offer = createViewerFileOffer({ target: window });

window.addEventListener("message", (event) => {
  if (!inFrame() || event.source !== window.parent) return;
  channel.bootstrap(event.data, event.ports);
});

// The screen: a picker, the shown picture or video, a line of words.
const view = {
  root: document.getElementById("app"),
  line: null,
  stage: null,
  shown: 0,
  rows: [],
  build() {
    const drop = document.createElement("label");
    drop.className = "drop";
    drop.textContent = "Drop a local picture or video here, or pick one: ";
    const input = document.createElement("input");
    input.type = "file";
    input.accept = "image/*,video/*";
    input.addEventListener("change", () => input.files[0] && this.show(input.files[0]));
    drop.append(input);
    this.stage = document.createElement("div");
    this.stage.className = "stage";
    this.line = document.createElement("p");
    this.line.textContent = "Local viewing. Sharing, microphone, rooms and generation are off.";
    this.root.append(drop, this.stage, this.line);
  },
  show(file) {
    offer.clear();
    this.stage.replaceChildren();
    const url = URL.createObjectURL(file);
    const video = file.type.startsWith("video/");
    const element = document.createElement(video ? "video" : "img");
    element.src = url;
    if (video) element.controls = true;
    // The reading keeps within the envelope's bounds whatever the decoder reports.
    const playback = (state) => playbackReading(state, {
      width: video ? element.videoWidth : element.naturalWidth,
      height: video ? element.videoHeight : element.naturalHeight,
      seconds: video ? element.currentTime : 0,
    });
    // Only the file shown last reports and is offered; a replaced one stays quiet.
    this.shown += 1;
    const mine = this.shown;
    let state = "idle";
    const report = (next) => {
      if (this.shown !== mine) return;
      state = next;
      channel.report(playback(state));
    };
    element.addEventListener(video ? "loadedmetadata" : "load", () => {
      if (this.shown !== mine) return;
      report("opened");
      offer.present(file, () => (this.shown === mine ? playback(state) : playback("idle")));
    });
    element.addEventListener("error", () => {
      if (this.shown !== mine) return;
      offer.clear();
      report("failed");
    });
    if (video) {
      element.addEventListener("play", () => report("playing"));
      element.addEventListener("pause", () => report("paused"));
    }
    this.stage.append(element);
  },
  // The pools the host handed in, already checked and aged.
  pools(rows) {
    this.rows = rows;
    const count = rows.length;
    this.line.textContent = `Local viewing · ${count} pool${count === 1 ? "" : "s"} in view.`;
  },
};

view.build();
export { channel };

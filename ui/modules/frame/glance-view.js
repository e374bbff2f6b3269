// The At a glance card of the Surface: "Machines swimming", "Sealed" and the note of a joined
// device. ("Credits · all time" is drawn by the Credits panel.) It redraws whenever the roster,
// the sealed files or the daemon's status is read.

import { glanceElsewhere } from "../hub/operator-views.js";
import { machinesTile, sealedTile } from "./glance.js";
import { replaceChildrenIfChanged } from "../common/view-dom.js";

export const GLANCE_IDS = Object.freeze({
  machines: "glance-machines",
  machineDots: "glance-machines-dots",
  sealed: "glance-sealed",
  note: "glance-note",
});

const ids = GLANCE_IDS;

export function createGlanceView({
  doc, element, setText, lastStatus, lastRoster, listedNodes, joinedDevice, sealedFiles,
  sealedFilesNote, hubMachine,
}) {
  function dot(kind) {
    const item = doc.createElement("span");
    item.className = `glance-dot glance-dot-${kind}`;
    return item;
  }

  function render() {
    const machines = machinesTile(lastRoster(), listedNodes());
    setText(ids.machines, machines.value);
    replaceChildrenIfChanged(element(ids.machineDots), ...machines.dots.map(dot));
    const sealed = sealedTile(lastStatus(), sealedFiles(), sealedFilesNote());
    setText(ids.sealed, sealed.value);
    if (element(ids.sealed).getAttribute("title") !== sealed.title) {
      element(ids.sealed).setAttribute("title", sealed.title);
    }
    const note = element(ids.note);
    const joined = joinedDevice();
    note.hidden = !joined;
    setText(ids.note, joined ? glanceElsewhere(hubMachine()) : "");
  }

  return { render };
}

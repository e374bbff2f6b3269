// Declarations of sealed-removal-view.js.
export function createSealedRemovalView({ invoke, confirm, clock, lastIdentity, refreshRoster, refreshSealedFiles, renderNearby, }: {
    invoke: any;
    confirm: any;
    clock: any;
    lastIdentity: any;
    refreshRoster: any;
    refreshSealedFiles: any;
    renderNearby: any;
}): {
    record: import("./sealed-removal.js").NearbyRecord;
    nearbyRemove: (nodeId: any) => Promise<void>;
};

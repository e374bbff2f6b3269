// Declarations of vistrel-handoff-view.js.
export function createVistrelHandoffView({ invoke, doc, win, timers }: {
    invoke: any;
    doc: any;
    win?: any;
    timers: any;
}): {
    dispose(): void;
};

// Declarations of vistrel-file-view.js.
export function createVistrelFileView({ invoke, doc, timers }: {
    invoke: any;
    doc: any;
    timers: any;
}): {
    dispose(): void;
};

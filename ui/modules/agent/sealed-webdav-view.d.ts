// Declarations of sealed-webdav-view.js: the panel "Open sealed files in Finder or Explorer".
export function renderSealedWebDav(view: unknown, doc?: Document): void;
export type Invoke = (command: string, payload?: object) => Promise<unknown>;
export interface SealedWebDavPanel {
    // Draws a status answer's `sealedWebdav` view.
    render: (view: unknown) => void;
    // Asks the daemon for the door's status and draws it.
    refresh: () => Promise<void>;
    setEnabled: (enabled: boolean) => Promise<void>;
    approve: () => Promise<void>;
    revoke: (tokenId: string) => Promise<void>;
}
export function createSealedWebDavView({ invoke, doc }: {
    invoke: Invoke;
    doc?: Document;
}): SealedWebDavPanel;
export function wireSealedWebDav(invoke: Invoke, doc?: Document): SealedWebDavPanel;
export const SEALED_WEBDAV_IDS: Readonly<{
    status: "sealed-webdav-status";
    on: "sealed-webdav-on";
    off: "sealed-webdav-off";
    address: "sealed-webdav-address";
    appName: "sealed-webdav-app-name";
    write: "sealed-webdav-write";
    credential: "sealed-webdav-credential";
    secretPanel: "sealed-webdav-secret-panel";
    secret: "sealed-webdav-secret";
    secretDone: "sealed-webdav-secret-done";
    outcome: "sealed-webdav-outcome";
    grants: "sealed-webdav-grants";
}>;

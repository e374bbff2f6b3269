// Declarations of social-spaces.js.
export function entryRequest(): {
    request: {
        schemaVersion: number;
        target: {
            kind: string;
        };
    };
};
export function spaceRequest(spaceId: any): {
    request: {
        schemaVersion: number;
        target: {
            kind: string;
            spaceId: any;
        };
    };
};
export function canonicalUuid(text: any): boolean;
export function socialOpenWords(answer: any): "Sent to your browser. Access is checked there." | "That cannot be opened from here." | "Your browser did not open. Try again." | "Social is not set up on this computer." | "The app did not answer. Try again.";
export function parseSpaceLink(text: any): {
    spaceId: any;
    room: boolean;
};
export function nameProblem(name: any): "Use a name of 1 to 60 characters, with no hidden characters.";
export function addShortcut(shortcuts: any, linkText: any, nameText: any): {
    words: "An invitation link is not kept here. It was cleared; open it in your browser yourself.";
    clearLink: boolean;
    shortcuts: any;
    clearBoth: boolean;
} | {
    words: "Paste a Space's social link, or its id.";
    shortcuts: any;
    clearLink: boolean;
    clearBoth: boolean;
} | {
    words: "Name this shortcut first.";
    shortcuts: any;
    clearLink: boolean;
    clearBoth: boolean;
} | {
    words: "Use a name of 1 to 60 characters, with no hidden characters.";
    shortcuts: any;
    clearLink: boolean;
    clearBoth: boolean;
} | {
    words: "A shortcut to that Space is already here.";
    shortcuts: any;
    clearLink: boolean;
    clearBoth: boolean;
} | {
    words: "This window keeps at most 20 shortcuts. Remove one first.";
    shortcuts: any;
    clearLink: boolean;
    clearBoth: boolean;
} | {
    shortcuts: any[];
    words: "Shortcut added. It stays only while this window is open." | "Shortcut added. It opens the Space; the Room in that link is chosen again in the browser.";
    clearLink: boolean;
    clearBoth: boolean;
};
export function removeShortcut(shortcuts: any, index: any): {
    shortcuts: any;
    focus: any;
    words: "Shortcut removed.";
};
export function createOneAsk(): {
    run(ask: any): Promise<any>;
    busy: () => boolean;
};
export const SOCIAL_CONTROLS_HIDDEN: true;
export const SOCIAL_SHORTCUTS_MAX: 20;
export const SOCIAL_LINK_MAX: 2048;
export const SOCIAL_NAME_MAX: 60;
export const TOKEN_MARK: "zelph_";
export const SOCIAL_WORDS: Readonly<{
    asking: "Asking your browser to open it…";
    opened: "Sent to your browser. Access is checked there.";
    refused: "That cannot be opened from here.";
    browser: "Your browser did not open. Try again.";
    notSetUp: "Social is not set up on this computer.";
    noAnswer: "The app did not answer. Try again.";
    invitation: "An invitation link is not kept here. It was cleared; open it in your browser yourself.";
    pasteLink: "Paste a Space's social link, or its id.";
    nameFirst: "Name this shortcut first.";
    badName: "Use a name of 1 to 60 characters, with no hidden characters.";
    duplicate: "A shortcut to that Space is already here.";
    full: "This window keeps at most 20 shortcuts. Remove one first.";
    added: "Shortcut added. It stays only while this window is open.";
    addedRoom: "Shortcut added. It opens the Space; the Room in that link is chosen again in the browser.";
    removed: "Shortcut removed.";
    none: "No shortcuts yet.";
}>;

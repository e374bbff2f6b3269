// Declarations of social-spaces-view.js.
export function createSocialSpacesView(deps: any): {
    wire: () => void;
    ask: (payload: any) => Promise<void>;
    add: () => void;
    shortcuts: () => any[];
    busy: () => boolean;
};
export const SOCIAL_IDS: Readonly<{
    caption: "social-caption";
    controls: "social-controls";
    open: "social-open";
    outcome: "social-outcome";
    link: "social-link";
    name: "social-name";
    add: "social-add";
    clear: "social-clear";
    rows: "social-rows";
}>;

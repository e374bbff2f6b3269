// Declarations of home-lifecycle-view.js.
export function createHomeLifecycleView(deps: any): {
    prepare: (action: any) => Promise<void>;
    confirm: () => Promise<void>;
    cancel: () => void;
};
export const HOME_LIFECYCLE_IDS: Readonly<{
    leavePrepare: "home-leave-prepare";
    forgetPrepare: "home-forget-prepare";
    review: "home-leave-review";
    target: "home-leave-target";
    impact: "home-leave-impact";
    confirmation: "home-leave-confirmation";
    confirm: "home-leave-confirm";
    cancel: "home-leave-cancel";
    outcome: "home-lifecycle-outcome";
}>;

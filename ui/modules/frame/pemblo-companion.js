// The Pemblo companions: two still pictures on the Surface that each play a short animated
// greeting once per run, the first time they are truly seen, and then stay still. The main
// window can stay open for days, so nothing here ever loops while the page idles: swapping
// the image's source back to its poster is what stops an animated picture, which no style
// rule can do.
//
// Everything the module learns about the page (reduced motion, visibility, focus, what is in
// view, the clock, timers, decoding) comes from an environment, so the behaviour can be
// driven without a window.

export const GREETING_MS = 1800;
export const DEADLINE_GRACE_MS = 500;
export const SLOW_LOAD_MS = 1000;
export const IN_VIEW_RATIO = 0.5;

// The greeting's length from data-greeting-ms: anything but a finite number above 0 means
// the library's own cycle.
export function greetingLength(value) {
  if (value === null || value === undefined || String(value).trim() === "") return GREETING_MS;
  const ms = Number(value);
  return Number.isFinite(ms) && ms > 0 ? ms : GREETING_MS;
}

// Whether an intersection counts as in view: at least half of the picture. The engine reports
// ratios as floats, so a picture exactly half in view may read a hair under one half.
export function inViewRatio(ratio) {
  return typeof ratio === "number" && ratio >= IN_VIEW_RATIO - 0.001;
}

function swapTo(image, src, srcset) {
  if (srcset) image.setAttribute("srcset", srcset);
  else image.removeAttribute("srcset");
  image.setAttribute("src", src);
}

// Wires every companion of the document once. `environment` gives `reducedMotion()`,
// `visible()`, `focused()`, `now()`, `setTimeout`, `clearTimeout`, `decode(image)` (a
// promise of whether the current source decoded), `observeInView(image, report)` and
// `onChange(callback)` (reduced motion, visibility or focus changed). Gives `images`,
// `playing(image)`, `played(image)` and `sync()`.
export function wireCompanions(doc, environment) {
  const env = environment;
  const images = [...doc.querySelectorAll("img[data-companion]")];
  const states = new Map();

  for (const image of images) {
    const posterSrc = image.getAttribute("data-poster-src");
    states.set(image, {
      poster: {
        src: posterSrc ?? image.getAttribute("src"),
        srcset: image.getAttribute("data-poster-srcset") ?? image.getAttribute("srcset"),
      },
      inView: false,
      played: false,
      greeting: false,
      // Counts greetings and returns, so a decode that settles late acts only on its own.
      turn: 0,
      deadline: null,
      end: null,
    });
  }

  function live(state) {
    return !env.reducedMotion() && env.visible() && env.focused() && state.inView;
  }

  function toPoster(image) {
    const state = states.get(image);
    if (state.deadline !== null) env.clearTimeout(state.deadline);
    if (state.end !== null) env.clearTimeout(state.end);
    state.deadline = null;
    state.end = null;
    state.greeting = false;
    state.turn += 1;
    swapTo(image, state.poster.src, state.poster.srcset);
  }

  function greet(image) {
    const state = states.get(image);
    // A greeting is offered once per run, whatever comes of it.
    state.played = true;
    const greetingSrc = image.getAttribute("data-greeting-src");
    if (!greetingSrc) return;
    const length = greetingLength(image.getAttribute("data-greeting-ms"));
    const swappedAt = env.now();
    state.greeting = true;
    state.turn += 1;
    const turn = state.turn;
    swapTo(image, greetingSrc, image.getAttribute("data-greeting-srcset"));
    // The poster comes back even if the image never says that it decoded.
    state.deadline = env.setTimeout(() => toPoster(image), length + DEADLINE_GRACE_MS);
    Promise.resolve()
      .then(() => env.decode(image))
      .then(
        (decoded) => decoded === true,
        () => false,
      )
      .then((decoded) => {
        if (!state.greeting || state.turn !== turn) return;
        // A slow greeting is skipped, never played late.
        if (!decoded || env.now() - swappedAt > SLOW_LOAD_MS || !live(state)) {
          toPoster(image);
          return;
        }
        state.end = env.setTimeout(() => toPoster(image), length);
      });
  }

  function sync() {
    for (const image of images) {
      const state = states.get(image);
      if (state.greeting && !live(state)) toPoster(image);
      else if (!state.played && !state.greeting && live(state)) greet(image);
    }
  }

  for (const image of images) {
    env.observeInView(image, (inView) => {
      states.get(image).inView = inView === true;
      sync();
    });
  }
  env.onChange(() => sync());
  sync();

  return {
    images,
    playing: (image) => states.get(image)?.greeting === true,
    played: (image) => states.get(image)?.played === true,
    sync,
  };
}

// The page's own environment: the reduced-motion query, an intersection observer at one
// half, window focus and blur, the document's visibility, the monotonic clock, the window's
// timers and the image's own decode.
export function browserEnvironment(win = globalThis, doc = win.document) {
  const motion = win.matchMedia?.("(prefers-reduced-motion: reduce)") ?? null;
  const reports = new Map();
  const Observer = win.IntersectionObserver;
  const observer =
    typeof Observer === "function"
      ? new Observer(
          (entries) => {
            for (const entry of entries) {
              reports.get(entry.target)?.(
                entry.isIntersecting && inViewRatio(entry.intersectionRatio),
              );
            }
          },
          { threshold: IN_VIEW_RATIO },
        )
      : null;
  return {
    reducedMotion: () => motion?.matches === true,
    visible: () => doc.visibilityState === "visible",
    focused: () => (typeof doc.hasFocus === "function" ? doc.hasFocus() : true),
    now: () => win.performance?.now?.() ?? Date.now(),
    setTimeout: (callback, delay) => win.setTimeout(callback, delay),
    clearTimeout: (handle) => win.clearTimeout(handle),
    decode: (image) =>
      typeof image.decode === "function"
        ? image.decode().then(
            () => true,
            () => false,
          )
        : Promise.resolve(image.complete === true && image.naturalWidth > 0),
    observeInView: (image, report) => {
      if (!observer) return;
      reports.set(image, report);
      observer.observe(image);
    },
    onChange: (callback) => {
      motion?.addEventListener?.("change", callback);
      doc.addEventListener("visibilitychange", callback);
      win.addEventListener?.("focus", callback);
      win.addEventListener?.("blur", callback);
    },
  };
}

// A small document built from the page's real markup, for starting the page script in Node:
// elements with their attributes, text, classes, data set, events, focus and the simple
// selectors the page uses (tag, #id, .class, [attr], [attr="value"] and lists of these). It is
// no browser: there is no layout and no style, only what the page's wiring touches.

const VOID_TAGS = new Set(["area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"]);

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'", nbsp: "\u00a0" };

function decode(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (whole, name) => {
    if (name[0] === "#") {
      const code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return String.fromCodePoint(code);
    }
    return ENTITIES[name] ?? whole;
  });
}

// Takes a node out of its parent, as a browser's remove() does.
function removeFromParent(node) {
  const parent = node.parentElement;
  if (!parent) return;
  parent.childNodes = parent.childNodes.filter((child) => child !== node);
  node.parentElement = null;
  parent.ownerDocument.reindex();
}

class MiniText {
  constructor(text) {
    this.nodeType = 3;
    this.data = text;
    this.parentElement = null;
  }
  get textContent() {
    return this.data;
  }
  remove() {
    removeFromParent(this);
  }
}

class MiniClassList {
  constructor(element) {
    this.element = element;
  }
  #names() {
    return classNames(this.element);
  }
  #write(names) {
    this.element.setAttribute("class", names.join(" "));
  }
  contains(name) {
    return this.#names().includes(name);
  }
  add(...names) {
    const now = this.#names();
    for (const name of names) if (!now.includes(name)) now.push(name);
    this.#write(now);
  }
  remove(...names) {
    this.#write(this.#names().filter((name) => !names.includes(name)));
  }
  toggle(name, force) {
    const on = force === undefined ? !this.contains(name) : Boolean(force);
    if (on) this.add(name);
    else this.remove(name);
    return on;
  }
}

function classNames(element) {
  const text = element.attributes.get("class");
  return text ? text.split(/\s+/).filter(Boolean) : [];
}

function dataKey(attribute) {
  return attribute.slice(5).replace(/-([a-z])/g, (_, c) => c.toUpperCase());
}

class MiniElement {
  constructor(doc, tagName, attributes = new Map()) {
    this.nodeType = 1;
    this.ownerDocument = doc;
    this.tagName = tagName.toUpperCase();
    this.attributes = attributes;
    this.childNodes = [];
    this.parentElement = null;
    this.listeners = new Map();
    this.style = {};
    this.inert = false;
    this.classList = new MiniClassList(this);
    this.checked = attributes.has("checked");
    this.disabled = attributes.has("disabled");
    this.value = attributes.get("value") ?? "";
    this.open = attributes.has("open");
    const element = this;
    this.dataset = new Proxy(
      {},
      {
        get: (_, key) => {
          for (const [name, value] of element.attributes) {
            if (name.startsWith("data-") && dataKey(name) === key) return value;
          }
          return undefined;
        },
      },
    );
  }
  get id() {
    return this.getAttribute("id") ?? "";
  }
  get className() {
    return this.getAttribute("class") ?? "";
  }
  set className(value) {
    this.setAttribute("class", value);
  }
  get type() {
    return this.getAttribute("type") ?? (this.tagName === "INPUT" ? "text" : "");
  }
  get hidden() {
    return this.attributes.has("hidden");
  }
  set hidden(value) {
    if (value) this.attributes.set("hidden", "");
    else this.attributes.delete("hidden");
  }
  get children() {
    const out = [];
    for (const node of this.childNodes) if (node.nodeType === 1) out.push(node);
    return out;
  }
  get textContent() {
    return this.childNodes.map((node) => node.textContent).join("");
  }
  set textContent(text) {
    this.replaceChildren(new MiniText(String(text)));
  }
  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }
  setAttribute(name, value) {
    this.attributes.set(name, String(value));
    if (name === "id") this.ownerDocument.reindex();
  }
  removeAttribute(name) {
    this.attributes.delete(name);
  }
  hasAttribute(name) {
    return this.attributes.has(name);
  }
  appendChild(node) {
    return this.insertBefore(node, null);
  }
  // As in a browser, a node that had a parent leaves it first.
  insertBefore(node, before) {
    const old = node.parentElement;
    if (old) old.childNodes = old.childNodes.filter((child) => child !== node);
    node.parentElement = this;
    const at = before ? this.childNodes.indexOf(before) : -1;
    if (at < 0) this.childNodes.push(node);
    else this.childNodes.splice(at, 0, node);
    this.ownerDocument.reindex();
    return node;
  }
  replaceChildren(...nodes) {
    for (const node of this.childNodes) node.parentElement = null;
    this.childNodes = [];
    for (const node of nodes) {
      node.parentElement = this;
      this.childNodes.push(node);
    }
    this.ownerDocument.reindex();
  }
  remove() {
    removeFromParent(this);
  }
  addEventListener(type, handler) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(handler);
  }
  dispatch(type, fields = {}) {
    let prevented = false;
    const event = {
      type,
      target: this,
      get defaultPrevented() {
        return prevented;
      },
      preventDefault() {
        prevented = true;
      },
      ...fields,
    };
    for (let at = this; at; at = at.parentElement) {
      for (const handler of at.listeners?.get(type) ?? []) handler(event);
    }
    for (const handler of this.ownerDocument.listeners.get(type) ?? []) handler(event);
    return event;
  }
  click() {
    if (this.disabled) return;
    if (this.tagName === "INPUT" && (this.type === "checkbox" || this.type === "radio")) {
      this.checked = !this.checked;
      this.dispatch("click");
      this.dispatch("change");
      return;
    }
    this.dispatch("click");
    if (this.tagName === "BUTTON" && this.type === "submit") {
      let form = this.parentElement;
      while (form && form.tagName !== "FORM") form = form.parentElement;
      form?.dispatch("submit");
    }
  }
  focus() {
    this.ownerDocument.activeElement = this;
  }
  scrollIntoView() {
    this.ownerDocument.scrolledTo.push(this.id);
  }
  querySelectorAll(selector) {
    const matches = compiled(selector);
    const found = [];
    walk(this, (element) => {
      if (matches(element)) found.push(element);
    });
    return found;
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }
}

// Calls `visit` on every element below `root`, in document order.
function walk(root, visit) {
  for (const node of root.childNodes) {
    if (node.nodeType !== 1) continue;
    visit(node);
    walk(node, visit);
  }
}

const COMPOUND_PART = /^[a-z][a-z0-9-]*|#[\w-]+|\.[\w-]+|\[[^\]]+\]/gi;

// One test of a compound's part (tag, #id, .class, [attr], [attr="value"]).
function partTest(part) {
  if (part[0] === "#") {
    const id = part.slice(1);
    return (element) => element.attributes.get("id") === id;
  }
  if (part[0] === ".") {
    const name = part.slice(1);
    return (element) => {
      const text = element.attributes.get("class");
      return text !== undefined && (text === name || text.split(/\s+/).includes(name));
    };
  }
  if (part[0] === "[") {
    const inner = part.slice(1, -1);
    const eq = inner.indexOf("=");
    if (eq < 0) {
      const name = inner.trim();
      return (element) => element.attributes.has(name);
    }
    const name = inner.slice(0, eq).trim();
    const value = inner.slice(eq + 1).trim().replace(/^["']|["']$/g, "");
    return (element) => element.attributes.get(name) === value;
  }
  const tag = part.toUpperCase();
  return (element) => element.tagName === tag;
}

// A compound selector as one test; one the document cannot read fails when it is first tried
// on an element, as a browser's would when the page runs it.
function compoundTest(compound) {
  const parts = compound.match(COMPOUND_PART) ?? [];
  if (parts.join("") !== compound) {
    return () => {
      throw new Error(`mini-dom cannot read the selector ${compound}`);
    };
  }
  const tests = parts.map(partTest);
  return (element) => tests.every((test) => test(element));
}

// A compound selector, or compounds joined by the descendant combinator (white space outside
// brackets): the last names the element, the others its ancestors in order.
function complexTest(selector) {
  if (selector === "*") return () => true;
  const parts = selector.split(/\s+(?![^[]*\])/).map(compoundTest);
  const last = parts.at(-1);
  return (element) => {
    if (!last(element)) return false;
    let at = element.parentElement;
    for (let i = parts.length - 2; i >= 0; i -= 1) {
      while (at && !parts[i](at)) at = at.parentElement;
      if (!at) return false;
      at = at.parentElement;
    }
    return true;
  };
}

// Selectors are read once and kept: the page asks the same few many times.
const SELECTORS = new Map();

function compiled(selector) {
  let test = SELECTORS.get(selector);
  if (test === undefined) {
    const alternatives = selector.split(",").map((compound) => complexTest(compound.trim()));
    test = alternatives.length === 1 ? alternatives[0] : (element) => alternatives.some((one) => one(element));
    SELECTORS.set(selector, test);
  }
  return test;
}

class MiniDocument {
  constructor() {
    this.listeners = new Map();
    this.byId = new Map();
    this.title = "";
    this.activeElement = null;
    this.scrolledTo = [];
    this.visibilityState = "visible";
    this.documentElement = new MiniElement(this, "html");
  }
  get body() {
    return this.documentElement.querySelector("body");
  }
  // Marks the id index stale after a change to the tree or to an id; it is built again, in
  // document order, at the next look-up.
  reindex() {
    this.byId = null;
  }
  getElementById(id) {
    if (this.byId === null) {
      this.byId = new Map();
      const add = (node) => {
        if (node.id && !this.byId.has(node.id)) this.byId.set(node.id, node);
      };
      add(this.documentElement);
      walk(this.documentElement, add);
    }
    return this.byId.get(id) ?? null;
  }
  querySelectorAll(selector) {
    return this.documentElement.querySelectorAll(selector);
  }
  querySelector(selector) {
    return this.documentElement.querySelector(selector);
  }
  createElement(tag) {
    return new MiniElement(this, tag);
  }
  createTextNode(text) {
    return new MiniText(String(text));
  }
  addEventListener(type, handler) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push(handler);
  }
  // Every id in the document, in order, with how often each occurs.
  idCounts() {
    const counts = new Map();
    walk(this.documentElement, (node) => {
      if (node.id) counts.set(node.id, (counts.get(node.id) ?? 0) + 1);
    });
    return counts;
  }
}

// Builds a document from HTML text.
export function parseDocument(html) {
  const doc = new MiniDocument();
  const stack = [];
  let current = null;
  const tokens = /<!--[\s\S]*?-->|<!doctype[^>]*>|<\/([a-z][a-z0-9-]*)\s*>|<([a-z][a-z0-9-]*)((?:\s+[^\s=>\/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*(\/?)>|([^<]+)/gis;
  for (const token of html.matchAll(tokens)) {
    const [whole, closing, opening, attributeText, selfClosing, text] = token;
    if (whole.startsWith("<!")) continue;
    if (text !== undefined) {
      if (current) current.childNodes.push(Object.assign(new MiniText(decode(text)), { parentElement: current }));
      continue;
    }
    if (closing !== undefined) {
      const name = closing.toUpperCase();
      while (stack.length > 0) {
        const top = stack.pop();
        if (top.tagName === name) break;
      }
      current = stack.at(-1) ?? null;
      continue;
    }
    const attributes = new Map();
    for (const match of (attributeText ?? "").matchAll(/([^\s=>\/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/g)) {
      const value = match[2] === undefined ? "" : match[2].replace(/^["']|["']$/g, "");
      attributes.set(match[1].toLowerCase(), decode(value));
    }
    const element = opening.toLowerCase() === "html" ? doc.documentElement : new MiniElement(doc, opening, attributes);
    if (element === doc.documentElement) {
      for (const [name, value] of attributes) element.attributes.set(name, value);
    } else if (current) {
      element.parentElement = current;
      current.childNodes.push(element);
    }
    if (!selfClosing && !VOID_TAGS.has(opening.toLowerCase())) {
      stack.push(element);
      current = element;
    }
  }
  doc.reindex();
  return doc;
}


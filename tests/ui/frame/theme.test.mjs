import { test } from "node:test";
import assert from "node:assert/strict";

import { applyTheme, storedTheme, THEME_STORAGE_KEY } from "../../../ui/modules/frame/theme.js";

function memoryStorage(initial) {
  const items = new Map(initial === undefined ? [] : [[THEME_STORAGE_KEY, initial]]);
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => items.set(key, value),
    removeItem: (key) => items.delete(key),
  };
}

const broken = {
  getItem() {
    throw new Error("denied");
  },
  setItem() {
    throw new Error("denied");
  },
  removeItem() {
    throw new Error("denied");
  },
};

function fakeRoot() {
  const attributes = new Map();
  return {
    attributes,
    setAttribute: (name, value) => attributes.set(name, value),
    removeAttribute: (name) => attributes.delete(name),
  };
}

test("the stored choice is day or night exactly, else system", () => {
  const cases = [
    [memoryStorage("day"), "day"],
    [memoryStorage("night"), "night"],
    [memoryStorage("dusk"), "system"],
    [memoryStorage("Night"), "system"],
    [memoryStorage(), "system"],
    [broken, "system"],
    [null, "system"],
  ];
  for (const [storage, expected] of cases) assert.equal(storedTheme(storage), expected);
});

test("applying a choice sets the attribute and the stored key; system removes both", () => {
  const root = fakeRoot();
  const storage = memoryStorage();
  applyTheme("night", root, storage);
  assert.equal(root.attributes.get("data-theme"), "night");
  assert.equal(storage.items.get(THEME_STORAGE_KEY), "night");
  applyTheme("day", root, storage);
  assert.equal(root.attributes.get("data-theme"), "day");
  assert.equal(storedTheme(storage), "day");
  applyTheme("system", root, storage);
  assert.equal(root.attributes.has("data-theme"), false);
  assert.equal(storage.items.has(THEME_STORAGE_KEY), false);
});

test("a storage that cannot be written still darkens this window", () => {
  const root = fakeRoot();
  applyTheme("night", root, broken);
  assert.equal(root.attributes.get("data-theme"), "night");
  assert.equal(storedTheme(broken), "system", "the next run starts on System");
});

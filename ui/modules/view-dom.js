// Small DOM helpers the panels share: building rows and option lists from words.

export function make(doc, tag, className = "", text = null) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text !== null) node.textContent = text;
  return node;
}

export function button(doc, label, onClick, className = "btn quiet") {
  const node = make(doc, "button", className, label);
  node.setAttribute("type", "button");
  node.addEventListener("click", onClick);
  return node;
}

// Replaces a select's options, keeping the current choice while it is still offered.
export function fillSelect(doc, select, choices) {
  const current = select.value;
  select.replaceChildren(
    ...choices.map((c) => {
      const option = make(doc, "option", "", c.label);
      option.value = c.value;
      if (c.disabled) option.disabled = true;
      return option;
    }),
  );
  // A choice no longer offered falls back to the first one, as a browser's select does.
  const kept = choices.some((c) => c.value === current && !c.disabled);
  select.value = kept ? current : (choices.find((c) => !c.disabled)?.value ?? "");
}

// Appends the nodes in order.
export function appendAll(parent, ...nodes) {
  for (const node of nodes) parent.appendChild(node);
}

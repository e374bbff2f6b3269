// The one row a panel shows in place of an empty list. The sentence is written as text
// content, never parsed as markup. The document is looked up when a row is made, not when
// this module is imported, so the module loads anywhere; a caller may pass its own.

export const EMPTY_ROW_CLASS = "sub";

export function emptyTableRow(columns, sentence, doc = globalThis.document) {
  const row = doc.createElement("tr");
  const cell = doc.createElement("td");
  cell.colSpan = columns;
  cell.className = EMPTY_ROW_CLASS;
  cell.textContent = String(sentence);
  row.appendChild(cell);
  return row;
}

export function emptyListRow(sentence, doc = globalThis.document) {
  const item = doc.createElement("li");
  item.className = EMPTY_ROW_CLASS;
  item.textContent = String(sentence);
  return item;
}

// wf-a11y-dump: prints what the accessibility bus tells of the desktop's applications, one
// accessible a line, so that the end-to-end tests can read the words a person's screen reader
// would hear (the page's texts, a panel's buttons, an open menu's items) without reading
// pixels. Run with the display and session bus of the test.
//
//   wf-a11y-dump [--focused | --broken-words | --with-broken-words] [APPLICATION]
//
// Each line: application, depth, role, name, screen extents "x,y,width,height", states
// ("showing", "visible", "sensitive", "focused", "checked", joined by "+") and the text the
// accessible holds, separated by tabs; tabs and line breaks inside the texts become spaces.
// An accessible that cannot be read (its application went away meanwhile) is left out.
// With --focused only the accessibles holding the keyboard focus are printed, which asks far
// less of a busy application: a test walking the focus reads it after every key. A web page
// is asked for its focused element in one call, which is then printed one level below it.
//
// With --broken-words only the showing words of table cells and column headers (and of what
// they hold) that a line break cuts in two are printed, one a line: "broken", the word and
// the cell's text, tab-separated. A word is a run of characters without white space; it is cut
// when its first and last characters are drawn on different lines (a hyphen ends a word).
// With --with-broken-words the accessibles' lines and the "broken" lines come from one walk,
// each cell's "broken" lines right after its own line, so that one reading answers both.

#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int depth_limit = 64;
constexpr std::size_t text_limit = 2000;

std::string flat(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string owned(gchar* text) {
  std::string out = flat(text);
  g_free(text);
  return out;
}

std::string states(AtspiAccessible* accessible) {
  AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
  if (set == nullptr) return {};
  std::string out;
  const std::pair<AtspiStateType, const char*> named[] = {
      {ATSPI_STATE_SHOWING, "showing"},     {ATSPI_STATE_VISIBLE, "visible"},
      {ATSPI_STATE_SENSITIVE, "sensitive"}, {ATSPI_STATE_FOCUSED, "focused"},
      {ATSPI_STATE_CHECKED, "checked"},
  };
  for (const auto& [state, name] : named) {
    if (atspi_state_set_contains(set, state)) out += (out.empty() ? "" : "+") + std::string(name);
  }
  g_object_unref(set);
  return out;
}

std::string text_of(AtspiAccessible* accessible) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (text == nullptr) return {};
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text, &error);
  std::string out;
  if (error == nullptr && count > 0) {
    const gint end = count > static_cast<gint>(text_limit) ? static_cast<gint>(text_limit) : count;
    out = owned(atspi_text_get_text(text, 0, end, &error));
  }
  g_clear_error(&error);
  g_object_unref(text);
  return out;
}

std::string extents_of(AtspiAccessible* accessible) {
  AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
  if (component == nullptr) return "0,0,0,0";
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
  std::string out = "0,0,0,0";
  if (rect != nullptr && error == nullptr) {
    out = std::to_string(rect->x) + "," + std::to_string(rect->y) + "," +
          std::to_string(rect->width) + "," + std::to_string(rect->height);
  }
  if (rect != nullptr) g_free(rect);
  g_clear_error(&error);
  g_object_unref(component);
  return out;
}

bool focused_only = false;
bool broken_words_only = false;
bool with_broken_words = false;

bool is_cell(const std::string& role) {
  return role == "table cell" || role == "column header" || role == "row header";
}

// A line may break after a hyphen as after a blank: the parts on each side are words.
bool blank(gunichar c) { return g_unichar_isspace(c) || c == 0xFFFC || c == '-'; }

// The words of a cell's text that a line break cuts: each word's first and last characters'
// extents compared; a word on one line keeps their tops within half a character's height.
void print_broken_words(AtspiAccessible* accessible) {
  AtspiText* text = atspi_accessible_get_text_iface(accessible);
  if (text == nullptr) return;
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text, &error);
  gchar* raw = error == nullptr && count > 0 ? atspi_text_get_text(text, 0, count, &error) : nullptr;
  g_clear_error(&error);
  if (raw == nullptr) {
    g_object_unref(text);
    return;
  }
  const std::string whole = flat(raw);
  std::vector<gunichar> chars;
  for (const gchar* p = raw; *p != '\0'; p = g_utf8_next_char(p)) chars.push_back(g_utf8_get_char(p));
  g_free(raw);
  auto top_of = [&](gint offset, gint* height) {
    AtspiRect* rect = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &error);
    gint top = 0;
    if (rect != nullptr && error == nullptr) {
      top = rect->y;
      *height = rect->height;
    }
    if (rect != nullptr) g_free(rect);
    g_clear_error(&error);
    return top;
  };
  const gint n = static_cast<gint>(chars.size());
  for (gint start = 0; start < n;) {
    if (blank(chars[start])) {
      ++start;
      continue;
    }
    gint end = start;
    while (end + 1 < n && !blank(chars[end + 1])) ++end;
    if (end > start) {
      gint height = 0;
      const gint first = top_of(start, &height);
      const gint last = top_of(end, &height);
      if (height > 0 && std::abs(last - first) > height / 2) {
        std::string word;
        for (gint i = start; i <= end; ++i) {
          gchar buffer[8] = {};
          g_unichar_to_utf8(chars[i], buffer);
          word += buffer;
        }
        std::printf("broken\t%s\t%s\n", word.c_str(), whole.c_str());
      }
    }
    start = end + 1;
  }
  g_object_unref(text);
}

// What the walk learnt of one accessible while printing its line.
struct Seen {
  std::string role;
  bool showing = false;
};

bool print_one(const std::string& app, AtspiAccessible* accessible, int depth,
               Seen* seen = nullptr);

// Asks the accessible for its focused descendants in one call, where it offers the
// collection interface (a web page does); false when it cannot answer so.
bool print_focused_below(const std::string& app, AtspiAccessible* accessible, int depth) {
  if (atspi_accessible_get_role(accessible, nullptr) != ATSPI_ROLE_DOCUMENT_WEB) return false;
  AtspiCollection* collection = atspi_accessible_get_collection_iface(accessible);
  if (collection == nullptr) return false;
  AtspiStateSet* wanted = atspi_state_set_new(nullptr);
  atspi_state_set_add(wanted, ATSPI_STATE_FOCUSED);
  AtspiMatchRule* rule = atspi_match_rule_new(wanted, ATSPI_Collection_MATCH_ALL, nullptr,
                                              ATSPI_Collection_MATCH_NONE, nullptr,
                                              ATSPI_Collection_MATCH_NONE, nullptr,
                                              ATSPI_Collection_MATCH_NONE, FALSE);
  GError* error = nullptr;
  GArray* found = atspi_collection_get_matches(collection, rule, ATSPI_Collection_SORT_ORDER_CANONICAL,
                                               0, TRUE, &error);
  const bool answered = error == nullptr && found != nullptr;
  g_clear_error(&error);
  if (found != nullptr) {
    for (guint i = 0; i < found->len; ++i) {
      AtspiAccessible* match = g_array_index(found, AtspiAccessible*, i);
      if (answered) print_one(app, match, depth + 1);
      g_object_unref(match);
    }
    g_array_free(found, TRUE);
  }
  g_object_unref(rule);
  g_object_unref(wanted);
  g_object_unref(collection);
  return answered;
}

// Prints one accessible's line; false when it cannot be read.
bool print_one(const std::string& app, AtspiAccessible* accessible, int depth, Seen* seen) {
  GError* error = nullptr;
  const std::string role = owned(atspi_accessible_get_role_name(accessible, &error));
  if (error != nullptr) {
    g_clear_error(&error);
    return false;
  }
  const std::string state = states(accessible);
  if (seen != nullptr) {
    seen->role = role;
    seen->showing = state.find("showing") != std::string::npos;
  }
  if (!focused_only || state.find("focused") != std::string::npos) {
    const std::string name = owned(atspi_accessible_get_name(accessible, &error));
    g_clear_error(&error);
    std::printf("%s\t%d\t%s\t%s\t%s\t%s\t%s\n", app.c_str(), depth, role.c_str(), name.c_str(),
                focused_only ? "0,0,0,0" : extents_of(accessible).c_str(), state.c_str(),
                focused_only ? "" : text_of(accessible).c_str());
  }
  return true;
}

// Looks for cut words inside the tables below an accessible; `in_cell` once a cell is passed.
void walk_cells(AtspiAccessible* accessible, int depth, bool in_cell) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(accessible, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return;
  }
  AtspiStateSet* set = atspi_accessible_get_state_set(accessible);
  const bool showing = set != nullptr && atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
  if (set != nullptr) g_object_unref(set);
  in_cell = in_cell || role == ATSPI_ROLE_TABLE_CELL || role == ATSPI_ROLE_COLUMN_HEADER ||
            role == ATSPI_ROLE_ROW_HEADER;
  if (in_cell && showing) print_broken_words(accessible);
  if (depth >= depth_limit) return;
  const gint children = atspi_accessible_get_child_count(accessible, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return;
  }
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    walk_cells(child, depth + 1, in_cell);
    g_object_unref(child);
  }
}

// `in_cell` once a table cell is passed.
void walk(const std::string& app, AtspiAccessible* accessible, int depth, bool in_cell = false) {
  if (broken_words_only) {
    walk_cells(accessible, depth, false);
    return;
  }
  Seen seen;
  if (!print_one(app, accessible, depth, &seen)) return;
  in_cell = in_cell || is_cell(seen.role);
  if (with_broken_words && in_cell && seen.showing) print_broken_words(accessible);
  GError* error = nullptr;
  if (depth >= depth_limit) return;
  if (focused_only && print_focused_below(app, accessible, depth)) return;
  const gint children = atspi_accessible_get_child_count(accessible, &error);
  if (error != nullptr) {
    g_clear_error(&error);
    return;
  }
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
    g_clear_error(&error);
    if (child == nullptr) continue;
    walk(app, child, depth + 1, in_cell);
    g_object_unref(child);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (atspi_init() < 0) {
    std::fprintf(stderr, "wf-a11y-dump: no accessibility bus\n");
    return 1;
  }
  // Calls into a busy application (a web process on a loaded machine) may take seconds; the
  // library's own limit is under one.
  atspi_set_timeout(10'000, 15'000);
  int first = 1;
  // A lone "--" is a name no application has: the desktop alone is read.
  for (; first < argc && std::string(argv[first]).starts_with("--") &&
         std::string(argv[first]) != "--";
       ++first) {
    const std::string option = argv[first];
    if (option == "--focused") {
      focused_only = true;
    } else if (option == "--broken-words") {
      broken_words_only = true;
    } else if (option == "--with-broken-words") {
      with_broken_words = true;
    } else {
      std::fprintf(stderr, "wf-a11y-dump: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const std::string wanted = argc > first ? argv[first] : "";
  AtspiAccessible* desktop = atspi_get_desktop(0);
  GError* error = nullptr;
  const gint apps = atspi_accessible_get_child_count(desktop, &error);
  g_clear_error(&error);
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &error);
    g_clear_error(&error);
    if (app == nullptr) continue;
    const std::string name = owned(atspi_accessible_get_name(app, &error));
    g_clear_error(&error);
    if (wanted.empty() || name == wanted) walk(name, app, 0);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  std::fflush(stdout);
  return 0;
}

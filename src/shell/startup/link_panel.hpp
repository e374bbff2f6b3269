#pragma once
// LINK_PANEL: the panel that the last followed wendlefax:// link left for the main window.
// Following a link records it (or records none, for a link to the main page); the page's next
// app_window_state takes it out, so each recorded panel reaches the page once.
//
// Any thread; the slot is guarded by its own mutex.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace wf::shell {

inline constexpr std::string_view notifications_panel = "notifications";

struct LinkPanelSlot {
  std::mutex lock;
  std::optional<std::string> panel;  // none, or "notifications"
};

extern LinkPanelSlot LINK_PANEL;

// Replaces what the slot holds: the panel a followed link names, or none.
void record_link_panel(std::optional<std::string> panel);

// Takes the recorded panel out, leaving none.
std::optional<std::string> take_link_panel();

}  // namespace wf::shell

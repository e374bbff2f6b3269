/*
 * Keeps one pending panel: a newer record overwrites an untaken one, and taking reads and clears
 * under one lock.
 */
#include "shell/startup/link_panel.hpp"

#include <utility>

namespace wf::shell {

LinkPanelSlot LINK_PANEL;

void record_link_panel(std::optional<std::string> panel) {
  std::lock_guard lock(LINK_PANEL.lock);
  LINK_PANEL.panel = std::move(panel);
}

std::optional<std::string> take_link_panel() {
  std::lock_guard lock(LINK_PANEL.lock);
  return std::exchange(LINK_PANEL.panel, std::nullopt);
}

}  // namespace wf::shell

#pragma once
// The tray icon's picture, carried inside the program: a 44 x 44 PNG, 8-bit RGBA (its
// artwork is icons/tray.png).

#include <cstdint>
#include <span>

namespace wf::shell {

std::span<const std::uint8_t> tray_icon_png();

}  // namespace wf::shell

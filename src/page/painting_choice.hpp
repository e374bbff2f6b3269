#pragma once
// How the web engine paints the page. Where the machine offers a GPU render node the engine
// paints through it; without one its GL painting falls back to a software GL driver, which
// costs several busy threads and tens of MiB in the web process, so the engine is asked to
// paint on the CPU instead. The choice is made through the environment, before the first web
// view exists (the web process inherits it), and a value the user set is left alone.
//
// CPU painting alone still hands the painted layers to the software GL driver to be composited
// into the window, and that driver redraws the whole window for every frame of an animation
// (the overlay scroll bars fading after the page first shows cost seconds of both cores). So
// every web view made while CPU painting is in force is also asked for no hardware acceleration
// (painting_in_force() tells which), and the engine draws the page straight into the window.

#include <filesystem>

namespace wf::page {

enum class Painting { hardware, cpu };

// The variable that asks WebKit's Skia painter for CPU painting, and the value that does.
inline constexpr const char* cpu_painting_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// True when dri_dir holds a render node (an entry named renderD<number>).
bool has_render_node(const std::filesystem::path& dri_dir);

// hardware when dri_dir holds a render node, cpu otherwise (no folder, no render node).
Painting choose_painting(const std::filesystem::path& dri_dir);

// Asks for CPU painting through the environment when choose_painting(dri_dir) says cpu and
// the variable is not set already (a set value decides: "1" is CPU painting, any other
// hardware). Returns the painting the engine will use. Call it from
// the main thread before any other thread starts and before the first web view is made.
Painting apply_painting_choice(const std::filesystem::path& dri_dir = "/dev/dri");

// The painting the environment asks for now: cpu when the variable is "1", hardware otherwise
// (unset, empty or any other value), as apply_painting_choice decides it.
Painting painting_in_force();

}  // namespace wf::page

/*
 * Holds the default program paths in one table, built on first use.
 */
#include "core/programs.hpp"

namespace wf {

const Programs& Programs::system() {
  static const Programs programs{};
  return programs;
}

}  // namespace wf

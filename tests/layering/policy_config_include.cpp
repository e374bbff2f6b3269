// Compiled with the viewer's permission policy library's include roots only: the policy stands
// on core alone, so even the configuration's header must not be found.
#include "config/app_config.hpp"

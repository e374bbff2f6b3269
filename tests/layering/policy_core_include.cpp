// Compiled with the viewer's permission policy library's include roots only: core is the one
// layer it stands on, so a core header is found. This is the control of
// policy_config_include.cpp.
#include "core/json_text.hpp"
#include "vistrel_policy/policy_input.hpp"

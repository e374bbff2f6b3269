// Compiled with the agent library's include roots only: the configuration is a layer below
// the agent, so its header is found. This is the control of upward_include.cpp.
#include "config/app_config.hpp"
#include "core/app_services.hpp"

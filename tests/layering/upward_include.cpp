// Compiled with the agent library's include roots only: the shell is a layer above the
// agent, so its header must not be found.
#include "shell/shell_services.hpp"

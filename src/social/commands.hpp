#pragma once
// The social area's page commands: bots, message threads and the courier, the Telegram
// bridge, knowledge collections with teaching, and the social space launcher.

#include "core/command.hpp"

namespace wf::social {

CommandTable social_commands();

}  // namespace wf::social

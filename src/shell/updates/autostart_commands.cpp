#include "shell/updates/autostart_commands.hpp"

#include "core/page_call.hpp"
#include "shell/updates/autostart.hpp"

namespace wf::shell::handlers {

void app_autostart_set(PageCall&& call) {
  // The arguments are read before anything else happens, so a refused argument never takes
  // the pool ceremony.
  auto args = args_of<AutostartArgs>(call);
  if (!args) return call.reply.error(std::move(args.error()));
  call.reply.answer(shell::app_autostart_set(*args));
}

}  // namespace wf::shell::handlers

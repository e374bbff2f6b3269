#include "shell/updates/autostart_commands.hpp"

#include "core/page_call.hpp"
#include "shell/updates/autostart.hpp"

namespace wf::shell::handlers {

void app_autostart_set(PageCall&& call, AutostartArgs&& args) {
  // The arguments were read before anything else happened, so a refused argument never takes
  // the pool ceremony.
  call.reply.answer(shell::app_autostart_set(args));
}

}  // namespace wf::shell::handlers

#include <array>

#include "hub/commands.hpp"
#include "hub/health_commands.hpp"
#include "hub/pool_record.hpp"

namespace wf::hub {
namespace {

// Answers at once on the main thread and never refuses: the page takes any answer without
// isHub true as "this machine holds no pool".
void hub_pool_record(PageCall&& call) { call.reply.ok(pool_record_view()); }

constexpr std::array table{
    CommandEntry{"hub_pool_record", CommandKind::sync, &hub_pool_record},
    CommandEntry{"hub_health", CommandKind::async, &handlers::hub_health},
    CommandEntry{"hub_bandwidth_probe", CommandKind::async, &handlers::hub_bandwidth_probe},
};

}  // namespace

CommandTable hub_commands() { return table; }

}  // namespace wf::hub

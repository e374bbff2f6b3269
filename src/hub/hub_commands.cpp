/*
 * Ties the command names a page can call to the functions that answer them, in one constant table
 * that a single accessor hands out. The code keeps no changing state and sends nothing itself: a
 * call goes straight to the function its row points at. The pool record is the only synchronous
 * row, since it answers at once on the main thread. The other rows are asynchronous; a health
 * reading, for one, can wait up to 30 seconds for the hub.
 */
#include <array>

#include "config/pool_record.hpp"
#include "core/command_args.hpp"
#include "core/page_call.hpp"
#include "hub/ask_commands.hpp"
#include "hub/commands.hpp"
#include "hub/health_commands.hpp"
#include "hub/job_group_commands.hpp"
#include "hub/join_code_commands.hpp"
#include "hub/kickstart_commands.hpp"
#include "hub/model_commands.hpp"
#include "hub/operator_view_commands.hpp"
#include "hub/work_commands.hpp"

namespace wf::hub {
namespace {

// Answers at once on the main thread and never refuses: the page takes any answer without
// isHub true as "this machine holds no pool".
void hub_pool_record(PageCall&& call) { call.reply.ok(pool_record_view()); }

// Each row's text repeats the name of its function, but the compiler doesn't compare the two, so a
// rename has to change both. A bare function takes the call itself, as hub_pool_record does;
// with_args adapts the others to the same entry form. The array's length is deduced from the rows,
// so a new command needs no count changed.
constexpr std::array table{
    CommandEntry{"hub_pool_record", CommandKind::sync, &hub_pool_record},
    CommandEntry{"hub_health", CommandKind::async, &handlers::hub_health},
    CommandEntry{"hub_bandwidth_probe", CommandKind::async, with_args<&handlers::hub_bandwidth_probe>},
    CommandEntry{"hub_node_roster", CommandKind::async, &handlers::hub_node_roster},
    CommandEntry{"hub_node_remove", CommandKind::async, with_args<&handlers::hub_node_remove>},
    CommandEntry{"hub_node_removal_preview", CommandKind::async,
                 with_args<&handlers::hub_node_removal_preview>},
    CommandEntry{"hub_node_disk_benchmark_request", CommandKind::async,
                 with_args<&handlers::hub_node_disk_benchmark_request>},
    CommandEntry{"hub_sealed_files", CommandKind::async, &handlers::hub_sealed_files},
    CommandEntry{"hub_keyring_requests", CommandKind::async, &handlers::hub_keyring_requests},
    CommandEntry{"hub_join_code_new", CommandKind::async, with_args<&handlers::hub_join_code_new>},
    CommandEntry{"hub_credits", CommandKind::async, &handlers::hub_credits},
    CommandEntry{"hub_daily_usage", CommandKind::async, with_args<&handlers::hub_daily_usage>},
    CommandEntry{"hub_job_groups", CommandKind::async, &handlers::hub_job_groups},
    CommandEntry{"hub_job_group", CommandKind::async, with_args<&handlers::hub_job_group>},
    CommandEntry{"hub_job_group_cancel", CommandKind::async, with_args<&handlers::hub_job_group_cancel>},
    CommandEntry{"hub_wasm_submit", CommandKind::async, with_args<&handlers::hub_wasm_submit>},
    CommandEntry{"hub_run_test_job", CommandKind::async, &handlers::hub_run_test_job},
    CommandEntry{"hub_job_group_results", CommandKind::async,
                 with_args<&handlers::hub_job_group_results>},
    CommandEntry{"hub_kickstart", CommandKind::async, &handlers::hub_kickstart},
    CommandEntry{"hub_models", CommandKind::async, &handlers::hub_models},
    CommandEntry{"hub_model_catalog", CommandKind::async, &handlers::hub_model_catalog},
    CommandEntry{"hub_model_install", CommandKind::async, with_args<&handlers::hub_model_install>},
    CommandEntry{"hub_pool_ask", CommandKind::async, with_args<&handlers::hub_pool_ask>},
    CommandEntry{"hub_llm_start", CommandKind::async, with_args<&handlers::hub_llm_start>},
    CommandEntry{"hub_llm_poll", CommandKind::async, with_args<&handlers::hub_llm_poll>},
};

}  // namespace

// The table has static storage, so an answer that merely refers to it stays valid for the whole
// run.
CommandTable hub_commands() { return table; }

}  // namespace wf::hub

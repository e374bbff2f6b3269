#pragma once
// The handlers of the grants area's page commands; the table is in grants_commands.cpp.

#include "core/page_call.hpp"

namespace wf::grants::handlers {

// Crews (asynchronous).
void crews_connections_list(PageCall&& call);
void crews_connection_add(PageCall&& call);
void crews_connection_test(PageCall&& call);
void crews_connection_revoke(PageCall&& call);
void crews_window_anchor(PageCall&& call);
void crews_instances_list(PageCall&& call);
void crews_instance_create(PageCall&& call);
void crews_instance_remove(PageCall&& call);
void crews_ceiling_card(PageCall&& call);
void crews_ceiling_set(PageCall&& call);

// The tool door (synchronous).
void tools_card(PageCall&& call);
void tool_consent_accept(PageCall&& call);
void tools_grant(PageCall&& call);
void tools_revoke(PageCall&& call);
void tools_kill(PageCall&& call);
void tools_set_label(PageCall&& call);

// Site keys (synchronous, but for the list, which the page reads on a timer: a task).
void site_keys_list(PageCall&& call);
void site_keys_card(PageCall&& call);
void site_key_mint(PageCall&& call);
void site_key_consent_accept(PageCall&& call);
void site_key_revoke(PageCall&& call);

// Screen approvals (asynchronous, answering at once).
void screen_approval_available(PageCall&& call);
void screen_approval_list(PageCall&& call);
void screen_approval_prepare(PageCall&& call);
void screen_approval_prepare_revoke(PageCall&& call);
void screen_approval_cancel(PageCall&& call);
void screen_approval_confirm(PageCall&& call);
void screen_join_offer(PageCall&& call);

}  // namespace wf::grants::handlers

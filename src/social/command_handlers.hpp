#pragma once
// The social area's command handlers, one per page command; the table is in
// social_commands.cpp. Each decodes its arguments first, then calls the area's functions and
// answers once. Handlers whose wait can pass 5 s (bots, collections, the bridge's connect,
// the courier) or that run a program (social_open) are asynchronous: their body waits on the
// task runtime's blocking pool, never on the main thread. So is the thread list, which the page
// reads on a timer: a daemon that never answers must not hold the window each time.

#include "core/page_call.hpp"

namespace wf::social::handlers {

void bots_list(PageCall&& call);
void bot_create(PageCall&& call);
void bot_update(PageCall&& call);
void bot_revoke(PageCall&& call);

void messages_threads(PageCall&& call);
void messages_read(PageCall&& call);
void messages_mark_read(PageCall&& call);
void messages_send(PageCall&& call);
void messages_courier_read(PageCall&& call);
void messages_courier_write(PageCall&& call);

void telegram_consent_accept(PageCall&& call);
void bridge_telegram_connect(PageCall&& call);
void bridge_telegram_pair_code(PageCall&& call);
void bridge_telegram_unpair(PageCall&& call);
void bridge_telegram_disconnect(PageCall&& call);

void collections_list(PageCall&& call);
void collections_teach(PageCall&& call);
void collections_forget(PageCall&& call);
void teach_consent_accept(PageCall&& call);
void app_knowledge_set(PageCall&& call);

void social_open(PageCall&& call);

}  // namespace wf::social::handlers

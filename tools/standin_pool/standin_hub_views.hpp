#pragma once
// The operator views the stand-in pool's hub answers with plausible data, so that the page's
// pool panels show something on a machine without a real hub: the roster, the sealed files,
// the keyring requests, the credits, both daily usage reports (paged 50 rows at a time, their
// numbers reconciling as a hub's would) and the enrollment invitations join codes are minted
// from. Nothing here checks the bearer credential: the hub does that before asking.

#include <httplib.h>

#include <string>

namespace wf::standin {

struct ViewSettings {
  std::string pool_id;
  // This machine's node in the pool (the daemon's node id); empty for none.
  std::string node_id;
};

// Answers the request when it is one of the views above and gives true; else false.
bool serve_operator_view(const ViewSettings& settings, const httplib::Request& req,
                         httplib::Response& res);

}  // namespace wf::standin

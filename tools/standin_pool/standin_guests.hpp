#pragma once
// The guest routes of the stand-in pool's hub, as on the machine that started the pool: minting
// a guest enrollment invitation (its code in the join code form every join reads), the pool's
// guests, admitting and revoking a guest, and the
// guest-serving settings. Standing in for the friend, each invitation minted is joined at once
// by a made-up guest device, which waits as a pending guest until the owner admits it. All of
// it lives in memory for the run.

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json_text.hpp"

namespace wf::standin {

class StandinGuests {
 public:
  // Packs an invitation's token and expiry into the join code a joining device reads (the
  // code's document names this hub, its pool and its CA); empty when it cannot.
  using JoinCodeOf = std::function<std::string(const std::string& token, const std::string& expires)>;

  StandinGuests(std::string pool_id, JoinCodeOf join_code_of)
      : m_pool_id(std::move(pool_id)), m_join_code_of(std::move(join_code_of)) {}

  // Answers the request when it is one of the guest routes (the caller has checked the
  // credential); false leaves it to the caller.
  bool serve(const httplib::Request& req, httplib::Response& res);

 private:
  struct Guest {
    std::string node_id;
    std::string device_word;
    json::Value profile;
    bool pending = true;
    bool live = false;
    std::string trust_state = "pending";
  };

  void mint(const httplib::Request& req, httplib::Response& res);
  void act(const std::string& node_id, bool admit, httplib::Response& res);
  void put_serving(const httplib::Request& req, httplib::Response& res);
  json::Value guests_body() const;

  std::string m_pool_id;
  JoinCodeOf m_join_code_of;
  mutable std::mutex m_lock;
  std::vector<Guest> m_guests;
  std::string m_serving_set = "host-owned";
  int m_ceiling = 100;
  unsigned m_minted = 0;
};

}  // namespace wf::standin

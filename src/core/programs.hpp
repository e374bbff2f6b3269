#pragma once
// Fixed system programs are reached through this table; the defaults are the system's own
// paths. Tests construct a table with their fakes and pass it in. There is deliberately no
// environment override.

#include <string>

namespace wf {

struct Programs {
  std::string pkexec = "/usr/bin/pkexec";
  std::string apt_get = "/usr/bin/apt-get";
  std::string xdg_open = "/usr/bin/xdg-open";
  std::string id = "/usr/bin/id";

  static const Programs& system();
};

}  // namespace wf

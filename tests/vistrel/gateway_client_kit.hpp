#pragma once
// What the gateway client's suites share: a private run directory holding the fake gateway's
// discovery document, a fake daemon answering "status", "app-deny" and "app-revoke" from the
// same stand-in registry, and a client made against both. Each kit starts from the Vistrel
// state of a fresh process (empty slots, no process-wide client yet), whatever ran before it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "agent/control_client.hpp"
#include "support/fake_agent.hpp"
#include "support/fake_app_gateway.hpp"
#include "support/temp_home.hpp"
#include "vistrel/app_client.hpp"
#include "vistrel/suite_seam.hpp"

namespace wf::test {

class GatewayKit {
 public:
  GatewayKit()
      : run_dir(home.root() / "run-zelph"), agent(home.root() / "agent" / "control.sock") {
    EXPECT_TRUE(reset_vistrel_state()) << "an upload or a file worker of an earlier test still runs";
    std::filesystem::create_directories(run_dir);
    ::chmod(run_dir.c_str(), 0700);
    gateway = std::make_unique<FakeAppGateway>(run_dir / "app-gateway.json");
    agent.on("status", [this](const AgentRequest&) { return AgentAnswer::json(status()); });
    agent.on("app-deny", [this](const AgentRequest& r) {
      return AgentAnswer::json(gateway->registry().deny((*r.parsed)["app"]["requestId"]));
    });
    agent.on("app-revoke", [this](const AgentRequest& r) {
      return AgentAnswer::json(gateway->registry().revoke((*r.parsed)["app"]["tokenId"]));
    });
  }

  // The daemon's status: app connections as the registry says, and its app rows.
  json::Value status() const {
    return {{"schemaVersion", agent::control_schema},
            {"status", "ok"},
            {"policy", {{"effectiveAppConnections", gateway->registry().enabled()}}},
            {"apps", gateway->registry().apps()}};
  }

  std::unique_ptr<vistrel::VistrelAppClient> client(std::filesystem::path discovery = {}) {
    if (discovery.empty()) discovery = gateway->discovery();
    auto http = vistrel::GatewayHttp::make();
    const std::filesystem::path socket = agent.path();
    return std::make_unique<vistrel::VistrelAppClient>(
        vistrel::GatewayPeer(std::move(discovery), std::move(*http), Programs::system()),
        [socket](json::Value request, agent::Timeout timeout) {
          return agent::control_request_at(socket, std::move(request), timeout);
        });
  }

  // Waits (20 s at most) for the uploads and file workers of earlier tests to end, then resets.
  static bool reset_vistrel_state() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!vistrel::seam::reset_process_state()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  TempHome home;
  std::filesystem::path run_dir;
  FakeAgent agent;
  std::unique_ptr<FakeAppGateway> gateway;
};

}  // namespace wf::test

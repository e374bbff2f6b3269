// The gateway's base address for local apps, read from the discovery document the running
// gateway writes beside the control socket (or where ZELPH_APP_GATEWAY_DISCOVERY says).

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "agent/app_approvals.hpp"
#include "core/json_text.hpp"
#include "support/daemon_kit.hpp"

namespace {

using wf::json::Value;
using wf::test::run_agent_command;
using wf::test::write_file;

// Checks how control_app_url turns a small JSON file on disk into a loopback address or an error
// text. The constructor points the control socket variable at a path under the runtime directory
// and unsets the discovery variable, so by default the file that counts is app-gateway.json beside
// that path. Tests put a document there, call url() through the agent command table and compare
// the value or the exact error. No socket is opened on the path: just its parent directory
// matters.
class AppUrl : public ::testing::Test {
 protected:
  AppUrl() {
    std::filesystem::create_directories(socket_dir());
    m_home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", (socket_dir() / "control.sock").string());
    // A value inherited from the caller's environment would win over the file beside the socket,
    // and the tests would read some other document.
    m_home.unset_env("ZELPH_APP_GATEWAY_DISCOVERY");
  }
  std::filesystem::path socket_dir() const { return m_home.runtime_dir() / "agent"; }
  std::filesystem::path beside_socket() const { return socket_dir() / "app-gateway.json"; }
  wf::Result<Value> url() { return run_agent_command("control_app_url", Value::object()); }

  wf::test::TempHome m_home;
};

TEST_F(AppUrl, BuildsTheLoopbackAddressFromThePortAlone) {
  struct Case {
    std::string document;
    std::string url;
  };
  // The last port is 2^64 - 1, which a signed 64-bit read could not hold. The first case names
  // another host, which must not show in the address.
  const Case cases[] = {
      {R"({"schemaVersion":"zelph.app-gateway/1","port":8080,"host":"10.0.0.9"})",
       "http://127.0.0.1:8080/v1"},
      // Neither the schema tag nor the other members are this command's business.
      {R"({"port":0})", "http://127.0.0.1:0/v1"},
      {" \n{\"port\": 41000}\n", "http://127.0.0.1:41000/v1"},
      // The port is not range-checked: it is formatted as it stands.
      {R"({"port":18446744073709551615})", "http://127.0.0.1:18446744073709551615/v1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    write_file(beside_socket(), c.document);
    auto got = url();
    ASSERT_TRUE(got) << got.error();
    // The whole object is compared, so an extra member would fail too. The inner parentheses keep
    // the macro from splitting its argument at the comma between the braces.
    EXPECT_EQ(*got, (Value{{"url", c.url}}));
  }
}

// These documents are all valid JSON, so they pass the parser and fail at the port. 8080.0 is
// refused although it equals a whole number, because it is parsed as a floating-point value.
TEST_F(AppUrl, RefusesADocumentWithoutANonNegativeIntegerPort) {
  for (std::string document : {R"({"port":"8080"})", R"({"port":8080.5})", R"({"port":-1})",
                               R"({"gateway":8080})", R"({"port":null})", R"([8080])",
                               R"("port")", R"({"port":8080.0})"}) {
    SCOPED_TRACE(document);
    write_file(beside_socket(), document);
    auto got = url();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the discovery document has no port");
  }
}

// Columns count from 1. The second document has 10 characters, so its end is reported at column
// 11. In the third, "tr" could still begin "true"; the "a" at column 15 is the first character
// that cannot fit.
TEST_F(AppUrl, AnswersTheReadersWordsForADocumentThatIsNotJson) {
  // The reader's own message with its line and column, never the JSON library's tag.
  const struct {
    std::string document;
    std::string words;
  } cases[] = {
      {"", "parse error at line 1, column 1: syntax error while parsing value - unexpected end "
           "of input; expected '[', '{', or a literal"},
      {"{\"port\":80", "parse error at line 1, column 11: syntax error while parsing object - "
                        "unexpected end of input; expected '}'"},
      {"{\"port\":80} trailing", "parse error at line 1, column 15: syntax error while parsing "
                                "value - invalid literal; last read: '80} tra'; expected end of "
                                "input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    write_file(beside_socket(), c.document);
    auto got = url();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.words);
  }
}

TEST_F(AppUrl, GatewayOffWhenTheDocumentCannotBeRead) {
  // No document at all.
  auto got = url();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "app_connections_off");

  // A directory in its place.
  std::filesystem::create_directories(beside_socket());
  got = url();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "app_connections_off");
}

TEST_F(AppUrl, ReadsAtMostFourKibibytes) {
  std::string document = R"({"port":8080})";
  // Blanks after a JSON value are legal, so the padding changes the size and nothing else.
  document.resize(wf::agent::gateway_discovery_max_bytes, ' ');
  write_file(beside_socket(), document);
  auto got = url();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["url"], "http://127.0.0.1:8080/v1");

  // One byte over is refused outright. A reader that cut the text at the limit would still find
  // port 8080 and fail here.
  document += ' ';
  write_file(beside_socket(), document);
  got = url();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "app_connections_off");
}

// Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
// regression would show as a test that hangs.
TEST_F(AppUrl, AFifoInPlaceOfTheDocumentDoesNotHoldTheCall) {
  ASSERT_EQ(::mkfifo(beside_socket().c_str(), 0600), 0);
  auto got = url();
  ASSERT_FALSE(got);
}

// The two ports tell which file was read: 9001 is the named one, 9002 the one beside the socket.
TEST_F(AppUrl, TheDiscoveryVariableWinsUnlessEmpty) {
  auto elsewhere = m_home.root() / "gateway" / "discovery.json";
  std::filesystem::create_directories(elsewhere.parent_path());
  write_file(elsewhere, R"({"port":9001})");
  write_file(beside_socket(), R"({"port":9002})");

  m_home.set_env("ZELPH_APP_GATEWAY_DISCOVERY", elsewhere.string());
  auto got = url();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["url"], "http://127.0.0.1:9001/v1");

  m_home.set_env("ZELPH_APP_GATEWAY_DISCOVERY", "");
  got = url();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ((*got)["url"], "http://127.0.0.1:9002/v1");

  // A named document that is missing is missing: the one beside the socket is not tried.
  m_home.set_env("ZELPH_APP_GATEWAY_DISCOVERY", (m_home.root() / "nowhere.json").string());
  // The 9002 document is still in place, so a fallback would show up as a success.
  got = url();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "app_connections_off");
}

// std::filesystem gives "/" as its own parent, so testing for an empty parent_path() would not
// catch the second case.
TEST_F(AppUrl, ASocketPathWithoutParentNamesNoGateway) {
  for (std::string socket : {"control.sock", "/", ""}) {
    SCOPED_TRACE(socket);
    m_home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", socket);
    auto got = url();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "the control socket path has no parent directory");
  }
  // The root directory is a parent like any other.
  m_home.set_env("ZELPH_AGENT_CONTROL_SOCKET_PATH", "/control.sock");
  // Asks for the path alone, since running the command would read a file in the machine's real
  // root directory.
  auto path = wf::agent::gateway_discovery_path();
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, std::filesystem::path("/app-gateway.json"));
}

}  // namespace

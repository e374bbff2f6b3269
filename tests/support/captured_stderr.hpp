#pragma once
// Catches what the code under test writes to standard error (descriptor 2, so direct writes
// are caught as well as streams) until text() is asked; the descriptor is put back then, or
// when the capture ends.
//
//   wf::test::CapturedStderr err;
//   code_that_prints();
//   EXPECT_EQ(err.text(), "a line\n");

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace wf::test {

class CapturedStderr {
 public:
  CapturedStderr() {
    char name[] = "/tmp/wf-stderr-XXXXXX";
    int fd = ::mkstemp(name);
    m_path = name;
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() {
    restore();
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Everything written so far; ends the capture.
  std::string text() {
    restore();
    std::ifstream in(m_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  void restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
  }
  std::filesystem::path m_path;
  int m_saved = -1;
};

}  // namespace wf::test

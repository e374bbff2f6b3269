#include "support/qr_read.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace wf::test {

bool zbar_available() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

std::optional<std::string> zbar_read(const json::Value& qr, const std::filesystem::path& dir) {
  const int width = qr["width"];
  const int scale = 8;
  const int side = (width + 8) * scale;
  std::string pixels(static_cast<std::size_t>(side * side), static_cast<char>(255));
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!qr["modules"][static_cast<std::size_t>(y * width + x)].get<bool>()) continue;
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          pixels[static_cast<std::size_t>(((y + 4) * scale + dy) * side + (x + 4) * scale + dx)] = 0;
        }
      }
    }
  }
  const auto path = dir / "qr-picture.pgm";
  {
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n" << pixels;
  }
  // Only the QR decoder (a stripe of modules may pass for a one-dimensional code, whose digits
  // would be joined to the text); -Sbinary: the data's bytes as they are, with no guess at
  // their character set.
  FILE* pipe = ::popen(("zbarimg --raw -q -Sdisable -Sqrcode.enable -Sbinary '" + path.string() +
                        "' 2>/dev/null")
                           .c_str(),
                       "r");
  if (pipe == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  const int status = ::pclose(pipe);
  std::filesystem::remove(path);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace wf::test

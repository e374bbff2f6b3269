// asset_packer: the build step that carries the page inside the program. It packs every file
// below the page root into the C++ source of the embedded asset table (Brotli contents, content
// types, the script hash sources of the page policy) together with the page bridge script.
// Each --add carries one file made by an earlier build step (the page's bundled script) under
// the key it names, beside the files of the root; each --add-tree carries every file below a
// folder made by an earlier step (the script's chunks, loaded when a Depth section first
// opens) under the key prefix it names.
//
//   asset_packer --root <ui dir> --bridge <page_bridge.js> --out <generated .cpp> [--quality N]
//                [--add /<key>=<file>]... [--add-tree /<prefix>=<dir>]...
//
// The output is rewritten only when its text changes, so an unchanged page costs no rebuild.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asset_packer/page_asset_pack.hpp"
#include "vistrel_bundle.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: asset_packer --root <dir> --bridge <script> --out <file> [--quality 0-11]"
      " [--add /<key>=<file>]... [--add-tree /<prefix>=<dir>]...\n",
      stderr);
  return 2;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text;
}

int die(const std::string& text) {
  std::fprintf(stderr, "asset_packer: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path root;
  // The source revision the Vistrel bundle manifest names.
  std::string revision = "unknown";
  std::filesystem::path bridge;
  std::filesystem::path out;
  int quality = 11;
  std::vector<std::pair<std::string, std::filesystem::path>> added;
  std::vector<std::pair<std::string, std::filesystem::path>> trees;
  for (int i = 1; i < argc; ++i) {
    std::string_view flag = argv[i];
    if (i + 1 >= argc) return usage();
    std::string_view value = argv[++i];
    if (flag == "--root") {
      root = value;
    } else if (flag == "--revision") {
      revision = value;
    } else if (flag == "--bridge") {
      bridge = value;
    } else if (flag == "--out") {
      out = value;
    } else if (flag == "--add" || flag == "--add-tree") {
      auto eq = value.find('=');
      if (eq == std::string_view::npos || !value.starts_with('/') || eq + 1 == value.size()) {
        return usage();
      }
      auto key = std::string(value.substr(0, eq));
      if (flag == "--add-tree" && (key.size() < 2 || key.ends_with('/'))) return usage();
      (flag == "--add" ? added : trees).emplace_back(std::move(key), value.substr(eq + 1));
    } else if (flag == "--quality") {
      quality = std::atoi(std::string(value).c_str());
      if (quality < 0 || quality > 11) return usage();
    } else {
      return usage();
    }
  }
  if (root.empty() || bridge.empty() || out.empty()) return usage();

  auto files = wf::assets::collect_files(root);
  if (!files) return die(files.error());
  if (auto bundled = wf::assets::add_vistrel_bundle(*files, revision); !bundled) {
    return die(bundled.error());
  }
  for (const auto& [key, path] : added) {
    auto contents = read_file(path);
    if (!contents) return die("could not read " + path.string() + " (for " + key + ")");
    files->push_back(wf::assets::PackFile{key, std::move(*contents)});
  }
  for (const auto& [prefix, dir] : trees) {
    auto tree = wf::assets::collect_files(dir);
    if (!tree) return die(tree.error() + " (for " + prefix + ")");
    for (auto& file : *tree) files->push_back(wf::assets::PackFile{prefix + file.key, std::move(file.contents)});
  }
  auto table = wf::assets::pack(*files, quality);
  if (!table) return die(table.error());
  auto bridge_text = read_file(bridge);
  if (!bridge_text) return die("could not read " + bridge.string());

  std::string source = wf::assets::generated_source(*table, *bridge_text);
  if (read_file(out) == source) return 0;
  auto staged = out;
  staged += ".next";
  {
    std::ofstream file(staged, std::ios::binary | std::ios::trunc);
    file << source;
    if (!file.flush()) return die("could not write " + staged.string());
  }
  std::error_code ec;
  std::filesystem::rename(staged, out, ec);
  if (ec) return die("could not place " + out.string() + ": " + ec.message());
  return 0;
}

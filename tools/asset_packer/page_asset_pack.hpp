#pragma once
// Packing the page's files into the embedded asset table. This runs at build time inside the
// asset_packer tool (tools/asset_packer), which writes the C++ source of the table; the same
// code is compiled into the area layer so that the tests can pack a directory of their own
// and check what the tool would produce.
//
// Every file below the page root becomes one entry keyed by its path with a leading "/".
// Contents are compressed with Brotli, pictures and fonts included; files with identical
// contents are stored once and named by each of their keys. Beside the entries the table
// keeps the content-security-policy hash source of every carried script.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace wf::assets {

// The content type a file is served with: a key ending in ".svg" by its extension; otherwise
// by the contents where they begin with a known signature (pictures, fonts, archives), and
// else by the key's extension (pages, scripts, style sheets, JSON, plain text). Scripts are
// labelled "text/javascript" so that the web engine loads them as modules.
std::string_view content_type_for(std::string_view key, std::string_view contents);

// The policy hash source of a script: "'sha256-" + standard Base64 of the SHA-256 digest of
// the exact bytes served + "'".
std::string hash_source(std::string_view contents);

// Brotli at the given quality (0..11) with the encoder's default window.
Result<std::string> brotli_compress(std::string_view contents, int quality);

struct PackFile {
  std::string key;  // "/index.html", "/fonts/Inter-Variable.ttf"
  std::string contents;
};

// Every regular file below root, keyed by its relative path with "/" separators and a
// leading "/", ordered by key. Hidden files (a path part beginning with ".") are left out:
// editors and tools leave them behind and no page asks for them.
Result<std::vector<PackFile>> collect_files(const std::filesystem::path& root);

struct PackedContent {
  std::string compressed;
  std::size_t size = 0;  // uncompressed
};

struct PackedEntry {
  std::string key;
  std::size_t content = 0;  // index into PackedTable::contents
  std::string content_type;
};

struct PackedTable {
  std::vector<PackedContent> contents;     // distinct contents, in order of first use
  std::vector<PackedEntry> entries;        // ordered by key, byte by byte
  std::vector<std::string> script_hashes;  // one per distinct script, ordered
};

// Packs the files. Refuses an HTML page that carries an inline script: the page policy
// admits scripts from carried files only, so such a script would never run.
Result<PackedTable> pack(const std::vector<PackFile>& files, int quality);

// The C++ source that defines wf::assets::embedded_assets() over the packed table and
// wf::assets::page_bridge_script() returning the given script text.
std::string generated_source(const PackedTable& table, std::string_view bridge_script);

}  // namespace wf::assets

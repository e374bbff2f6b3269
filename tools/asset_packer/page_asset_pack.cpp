#include "asset_packer/page_asset_pack.hpp"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace wf::assets {

namespace {

bool ends_with(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

std::string_view extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Signatures of the binary formats a page carries, checked in order. Only signatures that no
// text file begins with are listed, so a script or a note is never taken for a picture.
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},  // after "RIFF" and a length, checked below
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00"sv, "font/ttf"},
    Signature{0, "OTTO"sv, "font/otf"},
    Signature{0, "ttcf"sv, "font/collection"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0, "\0asm"sv, "application/wasm"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
};

struct ExtensionType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array extension_types{
    ExtensionType{"html", "text/html"},
    ExtensionType{"htm", "text/html"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"css", "text/css"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"map", "application/json"},
    ExtensionType{"webmanifest", "application/manifest+json"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
    ExtensionType{"md", "text/plain"},
    ExtensionType{"ts", "text/plain"},
    ExtensionType{"png", "image/png"},
    ExtensionType{"jpg", "image/jpeg"},
    ExtensionType{"jpeg", "image/jpeg"},
    ExtensionType{"gif", "image/gif"},
    ExtensionType{"webp", "image/webp"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"ttf", "font/ttf"},
    ExtensionType{"otf", "font/otf"},
    ExtensionType{"woff", "font/woff"},
    ExtensionType{"woff2", "font/woff2"},
    ExtensionType{"wasm", "application/wasm"},
};

std::string_view type_by_extension(std::string_view key) {
  auto ext = lower(extension_of(key));
  for (const auto& known : extension_types) {
    if (known.extension == ext) return known.type;
  }
  return "application/octet-stream";
}

std::string_view type_by_signature(std::string_view contents) {
  for (const auto& sig : signatures) {
    if (contents.size() < sig.offset + sig.bytes.size()) continue;
    if (contents.substr(sig.offset, sig.bytes.size()) != sig.bytes) continue;
    if (sig.type == "image/webp" && !contents.starts_with("RIFF")) continue;
    return sig.type;
  }
  return {};
}

// True when an HTML page holds a script element without a src attribute and with something
// in it. The scan is deliberately simple: the carried pages are ours and plain.
bool has_inline_script(std::string_view html) {
  auto text = lower(html);
  std::size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    auto tag_end = text.find('>', at);
    if (tag_end == std::string::npos) return false;
    auto attributes = std::string_view(text).substr(at + 7, tag_end - at - 7);
    bool has_src = false;
    for (std::size_t pos = attributes.find("src"); pos != std::string_view::npos;
         pos = attributes.find("src", pos + 3)) {
      bool starts_word = pos == 0 || std::isspace(static_cast<unsigned char>(attributes[pos - 1]));
      auto rest = attributes.substr(pos + 3);
      auto eq = rest.find_first_not_of(" \t\r\n");
      if (starts_word && eq != std::string_view::npos && rest[eq] == '=') has_src = true;
    }
    auto close = text.find("</script", tag_end);
    auto body = std::string_view(text).substr(
        tag_end + 1, (close == std::string::npos ? text.size() : close) - tag_end - 1);
    bool blank = body.find_first_not_of(" \t\r\n") == std::string_view::npos;
    if (!has_src && !blank) return true;
    at = tag_end;
  }
  return false;
}

std::array<unsigned char, 32> sha256(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// A C++ string literal for arbitrary bytes, cut into lines of adjacent literals. Bytes other
// than plain printable ASCII are written as three-digit octal escapes, which can never run
// on into a following digit.
void append_literal(std::string& out, std::string_view bytes) {
  constexpr std::size_t line_width = 96;
  std::size_t column = 0;
  out += '"';
  for (unsigned char c : bytes) {
    if (column >= line_width) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      column += 1;
    } else {
      out += '\\';
      out += static_cast<char>('0' + ((c >> 6) & 7));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
      column += 4;
    }
  }
  out += '"';
}

}  // namespace

std::string_view content_type_for(std::string_view key, std::string_view contents) {
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (auto sniffed = type_by_signature(contents); !sniffed.empty()) return sniffed;
  return type_by_extension(key);
}

std::string hash_source(std::string_view contents) {
  auto digest = sha256(contents);
  std::array<unsigned char, 4 * ((32 + 2) / 3) + 1> base64{};
  int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest.size()));
  std::string out = "'sha256-";
  out.append(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(written));
  out += '\'';
  return out;
}

Result<std::string> brotli_compress(std::string_view contents, int quality) {
  std::string out(BrotliEncoderMaxCompressedSize(contents.size()), '\0');
  if (out.empty()) out.resize(contents.size() + 1024);
  std::size_t size = out.size();
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, contents.size(),
                            reinterpret_cast<const std::uint8_t*>(contents.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) == BROTLI_FALSE) {
    return fail("brotli could not compress " + std::to_string(contents.size()) + " bytes");
  }
  out.resize(size);
  return out;
}

Result<std::vector<PackFile>> collect_files(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return fail(root.string() + " is not a directory");
  std::vector<PackFile> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return fail("could not read " + root.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return fail("could not read " + root.string() + ": " + ec.message());
    const auto& path = it->path();
    if (path.filename().string().starts_with(".")) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("could not open " + path.string());
    std::string contents{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return fail("could not read " + path.string());
    files.push_back(PackFile{"/" + fs::relative(path, root).generic_string(), std::move(contents)});
  }
  std::ranges::sort(files, {}, &PackFile::key);
  return files;
}

Result<PackedTable> pack(const std::vector<PackFile>& files, int quality) {
  PackedTable table;
  std::map<std::array<unsigned char, 32>, std::size_t> by_digest;
  std::vector<std::string> hashes;
  std::vector<const PackFile*> ordered;
  for (const auto& file : files) ordered.push_back(&file);
  std::ranges::sort(ordered, {}, [](const PackFile* f) -> const std::string& { return f->key; });
  for (std::size_t i = 1; i < ordered.size(); ++i) {
    if (ordered[i]->key == ordered[i - 1]->key) return fail("two files under " + ordered[i]->key);
  }
  for (const PackFile* file : ordered) {
    if (!file->key.starts_with("/")) return fail("the key " + file->key + " does not begin with /");
    if (ends_with(file->key, ".html") && has_inline_script(file->contents)) {
      return fail(file->key +
                  " carries an inline script; the page policy admits scripts from carried files "
                  "only, so move it into a module file");
    }
    auto digest = sha256(file->contents);
    auto [slot, fresh] = by_digest.try_emplace(digest, table.contents.size());
    if (fresh) {
      auto compressed = brotli_compress(file->contents, quality);
      if (!compressed) return fail(file->key + ": " + compressed.error());
      table.contents.push_back(PackedContent{std::move(*compressed), file->contents.size()});
    }
    table.entries.push_back(PackedEntry{file->key, slot->second,
                                        std::string(content_type_for(file->key, file->contents))});
    if (ends_with(file->key, ".js")) hashes.push_back(hash_source(file->contents));
  }
  std::ranges::sort(hashes);
  auto [first, last] = std::ranges::unique(hashes);
  hashes.erase(first, last);
  table.script_hashes = std::move(hashes);
  return table;
}

std::string generated_source(const PackedTable& table, std::string_view bridge_script) {
  std::string out;
  out +=
      "// Generated by asset_packer from the page files in ui/. Do not edit: every build "
      "writes it\n// anew.\n\n#include \"page/page_assets.hpp\"\n\nnamespace wf::assets {\n\n"
      "namespace {\n\n";
  for (std::size_t i = 0; i < table.contents.size(); ++i) {
    out += "constexpr char content_" + std::to_string(i) + "[] =\n    ";
    append_literal(out, table.contents[i].compressed);
    out += ";\n";
  }
  out += "\nconstexpr AssetEntry entries[] = {\n";
  for (const auto& entry : table.entries) {
    const auto& content = table.contents[entry.content];
    out += "    {";
    append_literal(out, entry.key);
    out += ", {content_" + std::to_string(entry.content) + ", " +
           std::to_string(content.compressed.size()) + "}, " + std::to_string(content.size) + ", ";
    append_literal(out, entry.content_type);
    out += "},\n";
  }
  if (table.entries.empty()) out += "    {},\n";
  out += "};\n\nconstexpr std::string_view hashes[] = {\n";
  for (const auto& hash : table.script_hashes) {
    out += "    ";
    append_literal(out, hash);
    out += ",\n";
  }
  if (table.script_hashes.empty()) out += "    {},\n";
  out += "};\n\nconstexpr char bridge[] =\n    ";
  append_literal(out, bridge_script);
  out += ";\n\n}  // namespace\n\n";
  out += "const AssetTable& embedded_assets() {\n  static const AssetTable table{\n";
  out +=
      "      std::span<const AssetEntry>(entries, " + std::to_string(table.entries.size()) + "),\n";
  out += "      std::span<const std::string_view>(hashes, " +
         std::to_string(table.script_hashes.size()) + ")};\n  return table;\n}\n\n";
  out += "std::string_view page_bridge_script() { return {bridge, sizeof bridge - 1}; }\n\n";
  out += "}  // namespace wf::assets\n";
  return out;
}

}  // namespace wf::assets

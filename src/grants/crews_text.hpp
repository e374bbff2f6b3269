#pragma once
// The checks the crews commands run on what a person typed: their words (labels, names,
// badges), an agent's adapter, a provider key, a model id and a repository. Each answers a
// plain yes or no; the commands word their own refusals.

#include <cstddef>
#include <string>
#include <string_view>

namespace wf::grants {

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The number of Unicode scalar values of UTF-8 text.
std::size_t scalar_count(std::string_view text);

// Whether the text begins with the shape of a credential (a provider key, a token, a recovery
// code). A text shorter than three bytes never does.
bool starts_with_credential_shape(std::string_view text);

// A person's words: 1 to max characters, untrimmed as given, no hidden character, never
// shaped like a key.
bool crews_words_valid(std::string_view text, std::size_t max);

// An adapter id (2 to 40 bytes of a-z, 0-9, "-", a letter first) and its version (1 to 64
// bytes of letters, digits, "+", "-", ".", a letter or digit first).
bool crews_adapter_valid(std::string_view id, std::string_view version);

// A trimmed key: 1 to 512 bytes, each printable ASCII without the space.
bool crews_key_valid(std::string_view trimmed);

// A model id: 1 to 120 bytes, a letter or digit first, then letters, digits and + - . / : _.
bool crews_model_id_valid(std::string_view id);

// owner/name, each part 1 to 100 bytes of letters, digits, "-", "." and "_", neither "." nor
// "..".
bool crews_repository_valid(std::string_view entry);

}  // namespace wf::grants

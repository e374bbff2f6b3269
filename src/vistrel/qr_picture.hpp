#pragma once
// The QR picture of a ticket link: a QR Code Model 2 symbol at error-correction level M, the
// smallest version that holds the text, made by libqrencode. modules holds width × width
// booleans row by row (true is dark), without the quiet zone.

#include <string_view>

#include "core/json_text.hpp"
#include "core/result.hpp"

namespace wf::vistrel {

// {"modules": [...], "width": n}, or "vistrel_qr_unavailable".
Result<json::Value> qr_picture(std::string_view text);

}  // namespace wf::vistrel

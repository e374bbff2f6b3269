#include "vistrel/qr_picture.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace wf::vistrel {

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

Result<json::Value> qr_picture(std::string_view text) {
  const std::string data(text);
  std::unique_ptr<QRcode, QrFree> code;
  if (data.find('\0') == std::string::npos) {
    // Version 0: the smallest that fits; libqrencode splits the text into numeric, alphanumeric
    // and byte segments itself.
    code.reset(QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  } else {
    code.reset(QRcode_encodeData(static_cast<int>(data.size()),
                                 reinterpret_cast<const unsigned char*>(data.data()), 0,
                                 QR_ECLEVEL_M));
  }
  if (!code || code->width < 21 || code->width > 177) return fail("vistrel_qr_unavailable");
  const auto width = static_cast<std::size_t>(code->width);
  json::Value modules = json::Value::array();
  modules.get_ref<json::Value::array_t&>().reserve(width * width);
  for (std::size_t i = 0; i < width * width; ++i) modules.push_back((code->data[i] & 1) != 0);
  return json::Value{{"modules", std::move(modules)}, {"width", width}};
}

}  // namespace wf::vistrel

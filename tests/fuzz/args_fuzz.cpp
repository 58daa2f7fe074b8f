// Feeds arbitrary bodies through the channel's parsing and the argument decoder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/shell/args.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  pendrake::shell::Invoke call;
  call.name = "compile_latex";
  // As the scheme server does: a body that is not JSON counts as no object.
  auto args = nlohmann::json::parse(body, nullptr, false);
  call.payload = args.is_discarded() ? nlohmann::json() : std::move(args);
  for (const char* key : {"source", "imagePath", ""}) {
    const auto decoded = pendrake::shell::decode_string_arg(call, key);
    const std::string& text = decoded ? decoded.value() : decoded.error();
    // Texts must always be serialisable as an answer.
    (void)pendrake::shell::to_json_text(nlohmann::json(text));
  }
  return 0;
}

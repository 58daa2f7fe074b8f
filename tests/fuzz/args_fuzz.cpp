// Feeds arbitrary bodies through the channel's parsing and the argument decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell/args.hpp"
#include "platform/shell/channel.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
  auto decoded_call = pendrake::shell::decode_channel_request(
      {"POST",
       "/__pendrake_ipc/compile_latex",
       "pendrake://localhost/index.html",
       {{"pendrake-invoke-key", std::string(kToken)}, {"content-type", "application/json"}},
       body},
      kToken);
  if (!decoded_call) __builtin_trap();
  const pendrake::shell::Invoke& call = *decoded_call;
  for (const char* key : {"source", "imagePath", ""}) {
    const auto decoded = pendrake::shell::decode_string_arg(call, key);
    const std::string& text = decoded ? decoded.value() : decoded.error();
    // Texts must always be serialisable as an answer.
    (void)pendrake::shell::to_json_text(nlohmann::json(text));
  }
  return 0;
}

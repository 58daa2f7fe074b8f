/*
 * Public recognition commands: each forwards to its detail version with default client settings.
 * The result type writes itself out as JSON.
 */
#include "ocr/ocr.hpp"

#include <nlohmann/json.hpp>

#include "ocr/service.hpp"

namespace pendrake_lib::ocr {

std::string OcrResult::to_json() const {
  nlohmann::ordered_json j;
  j["success"] = success;
  j["latex"] = latex ? nlohmann::ordered_json(*latex) : nullptr;
  j["error"] = error ? nlohmann::ordered_json(*error) : nullptr;
  // Invalid UTF-8 in the latex or error text is replaced instead of throwing, so writing the
  // result cannot fail on text taken from a reply.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The commands always talk to the compiled-in endpoint with the system's trusted roots.
pendrake::Status<> test_api_key(const std::string& key) {
  return detail::test_api_key(key, pendrake::http::Settings{});
}

OcrResult translate_handwriting(const std::string& image_path, const std::string& api_key,
                                const ImageAccess& access) {
  return detail::translate_handwriting(image_path, api_key, access, pendrake::http::Settings{});
}

}  // namespace pendrake_lib::ocr

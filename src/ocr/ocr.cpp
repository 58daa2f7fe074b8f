#include "ocr/ocr.hpp"

#include <nlohmann/json.hpp>

namespace pendrake_lib::ocr {

std::string OcrResult::to_json() const {
  nlohmann::ordered_json j;
  j["success"] = success;
  j["latex"] = latex ? nlohmann::ordered_json(*latex) : nullptr;
  j["error"] = error ? nlohmann::ordered_json(*error) : nullptr;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Placeholders until the recognition client lands.
pendrake::Status<> test_api_key(const std::string&) { return pendrake::err("handwriting recognition is not available in this build"); }
OcrResult translate_handwriting(const std::string&, const std::string&) {
  return OcrResult{false, std::nullopt, "handwriting recognition is not available in this build"};
}

}  // namespace pendrake_lib::ocr

#include "compile/compile.hpp"

#include <nlohmann/json.hpp>

namespace pendrake_lib::compile {

std::string CompileResult::to_json() const {
  nlohmann::ordered_json j;
  j["success"] = success;
  j["pdf_base64"] = pdf_base64 ? nlohmann::ordered_json(*pdf_base64) : nullptr;
  j["error"] = error ? nlohmann::ordered_json(*error) : nullptr;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Placeholder until the typesetting service lands.
void compile_latex(std::string, std::function<void(CompileResult)> done) {
  done(CompileResult{false, std::nullopt, "compile_latex is not available in this build"});
}

}  // namespace pendrake_lib::compile

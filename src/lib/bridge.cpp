#include "lib/bridge.hpp"

#include <string_view>

#include "compile/compile.hpp"
#include "keystore/keystore.hpp"
#include "ocr/ocr.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/args.hpp"

namespace pendrake_lib {
namespace {

using pendrake::shell::decode_string_arg;
using pendrake::shell::Invoke;
using pendrake::shell::Responder;

void answer(const Responder& responder, const pendrake::Status<>& status) {
  if (status) {
    responder.resolve(nullptr);
  } else {
    responder.reject_text(status.error());
  }
}

void answer(const Responder& responder, const pendrake::Result<std::string>& text) {
  if (text) {
    responder.resolve(*text);
  } else {
    responder.reject_text(text.error());
  }
}

void run_compile_latex(Invoke call) {
  // The argument is decoded inside the job, as part of the asynchronous command.
  pendrake::runtime::spawn([call = std::move(call)]() mutable {
    auto source = decode_string_arg(call, "source");
    if (!source) {
      call.responder.reject_text(source.error());
      return;
    }
    compile::compile_latex(std::move(*source),
                           [responder = call.responder](compile::CompileResult result) {
                             responder.resolve_json_text(result.to_json());
                           });
  });
}

void run_translate_handwriting(const Invoke& call) {
  const auto image_path = decode_string_arg(call, "imagePath");
  if (!image_path) return call.responder.reject_text(image_path.error());
  const auto api_key = decode_string_arg(call, "apiKey");
  if (!api_key) return call.responder.reject_text(api_key.error());
  call.responder.resolve_json_text(ocr::translate_handwriting(*image_path, *api_key).to_json());
}

void run_test_api_key(const Invoke& call) {
  const auto key = decode_string_arg(call, "key");
  if (!key) return call.responder.reject_text(key.error());
  answer(call.responder, ocr::test_api_key(*key));
}

void run_save_api_key(const Invoke& call) {
  const auto key = decode_string_arg(call, "key");
  if (!key) return call.responder.reject_text(key.error());
  answer(call.responder, keystore::save_api_key(*key));
}

}  // namespace

bool invoke_handler(Invoke& call) {
  const std::string_view name = call.name;
  if (name == "compile_latex") {
    run_compile_latex(std::move(call));
  } else if (name == "translate_handwriting") {
    run_translate_handwriting(call);
  } else if (name == "test_api_key") {
    run_test_api_key(call);
  } else if (name == "save_api_key") {
    run_save_api_key(call);
  } else if (name == "load_api_key") {
    answer(call.responder, keystore::load_api_key());
  } else if (name == "delete_api_key") {
    answer(call.responder, keystore::delete_api_key());
  } else {
    return false;
  }
  return true;
}

}  // namespace pendrake_lib

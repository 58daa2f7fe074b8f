#include "lib/bridge.hpp"

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compile/compile.hpp"
#include "keystore/keystore.hpp"
#include "ocr/ocr.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/serial_executor.hpp"
#include "platform/shell/args.hpp"

namespace pendrake_lib {
namespace {

using pendrake::shell::decode_string_arg;
using pendrake::shell::FsScope;
using pendrake::shell::Invoke;
using pendrake::shell::Responder;

using Args = std::vector<std::string>;

// Where a command runs. The serial worker keeps the window free while a request or an
// unlock prompt is pending, and still runs those calls one at a time in arrival order.
enum class Runs {
  job,     // a job on the task runtime, which also decodes the arguments
  serial,  // decoded here, then served by serial_worker()
};

pendrake::runtime::SerialExecutor& serial_worker() {
  static pendrake::runtime::SerialExecutor worker(
      1, pendrake::runtime::SerialExecutor::Starts::on_pool);
  return worker;
}

struct Command {
  std::string_view name;
  std::vector<std::string_view> keys;  // decoded in this order; the first failure rejects
  Runs runs;
  void (*serve)(Args args, const Responder& responder, const FsScope& files);
};

// A service that throws answers its call with the fault, as a compile reports its own,
// rather than ending the process or leaving the page waiting.
std::function<void(pendrake::runtime::JobFailure)> fault_answer(Responder responder) {
  return [responder = std::move(responder)](const pendrake::runtime::JobFailure& failure) {
    responder.reject_text(pendrake::runtime::panic_text(failure));
  };
}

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

void answer(const Responder& responder, const ocr::OcrResult& result) {
  responder.resolve_json_text(result.to_json());
}

void answer(const Responder& responder, const compile::CompileResult& result) {
  responder.resolve_json_text(result.to_json());
}

// The services, each called with the decoded texts in the order of its keys.
void serve_compile(Args args, const Responder& responder, const FsScope&) {
  compile::compile_latex(std::move(args[0]), [responder](const compile::CompileResult& result) {
    answer(responder, result);
  });
}
void serve_translate(Args args, const Responder& responder, const FsScope& files) {
  const auto access = [&files](const std::string& path) { return files.check(path); };
  answer(responder, ocr::translate_handwriting(args[0], args[1], access));
}
void serve_test_key(Args args, const Responder& responder, const FsScope&) {
  answer(responder, ocr::test_api_key(args[0]));
}
void serve_save_key(Args args, const Responder& responder, const FsScope&) {
  answer(responder, keystore::save_api_key(args[0]));
}
void serve_load_key(Args, const Responder& responder, const FsScope&) {
  answer(responder, keystore::load_api_key());
}
void serve_delete_key(Args, const Responder& responder, const FsScope&) {
  answer(responder, keystore::delete_api_key());
}

const std::array<Command, 6>& commands() {
  static const std::array<Command, 6> table{{
      {"compile_latex", {"source"}, Runs::job, serve_compile},
      {"translate_handwriting", {"imagePath", "apiKey"}, Runs::serial, serve_translate},
      {"test_api_key", {"key"}, Runs::serial, serve_test_key},
      {"save_api_key", {"key"}, Runs::serial, serve_save_key},
      {"load_api_key", {}, Runs::serial, serve_load_key},
      {"delete_api_key", {}, Runs::serial, serve_delete_key},
  }};
  return table;
}

const Command* find_command(std::string_view name) {
  for (const Command& command : commands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// The decoded texts, or false after rejecting the call with the first argument error.
bool decode_args(const Command& command, const Invoke& call, Args& args) {
  for (const std::string_view key : command.keys) {
    auto text = decode_string_arg(call, key);
    if (!text) {
      call.responder.reject_text(text.error());
      return false;
    }
    args.push_back(std::move(*text));
  }
  return true;
}

bool handle(Invoke& call, const std::shared_ptr<const FsScope>& files) {
  const Command* const command = find_command(call.name);
  if (command == nullptr) return false;
  switch (command->runs) {
    case Runs::job: {
      const Responder responder = call.responder;
      pendrake::runtime::spawn(
          [command, files, call = std::move(call)] {
            Args args;
            if (decode_args(*command, call, args)) {
              command->serve(std::move(args), call.responder, *files);
            }
          },
          fault_answer(responder));
      break;
    }
    case Runs::serial: {
      Args args;
      if (!decode_args(*command, call, args)) break;
      serial_worker().post(
          [command, files, args = std::move(args), responder = call.responder]() mutable {
            command->serve(std::move(args), responder, *files);
          },
          fault_answer(call.responder));
      break;
    }
  }
  return true;
}

}  // namespace

pendrake::shell::CommandHandler command_bridge(std::shared_ptr<const FsScope> files) {
  return [files = std::move(files)](Invoke& call) { return handle(call, files); };
}

}  // namespace pendrake_lib

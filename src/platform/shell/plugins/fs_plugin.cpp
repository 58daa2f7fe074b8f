#include "platform/shell/plugins/fs_plugin.hpp"

#include <sys/stat.h>

#include <exception>

#include "platform/shell/acl.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/plugins/fs_io.hpp"

namespace pendrake::shell {
namespace {

std::string unsupported_text(std::string_view command) {
  return "the file plug-in does not provide " + std::string(command);
}

std::string raw_body_expected_text(std::string_view command) {
  return "plugin:fs|" + std::string(command) +
         " expects the file's bytes as the raw request body with the target in the \"path\" "
         "header";
}

constexpr std::string_view kMissingPathHeader =
    "missing file path: the request has no \"path\" header";

// The "path" header of a raw write, decoded; the whole rejection text on failure.
Result<std::string> write_target_path(const Invoke& call) {
  const std::string* header = call.header("path");
  if (!header) return err(std::string(kMissingPathHeader));
  return percent_decode_path(*header);
}

// Runs one file command to its answer on the calling thread.
void run_fs_command(const FsScope& scope, std::string_view command, const Invoke& call) {
  const Responder& answer = call.responder;
  if (command == "read_text_file" || command == "read_file" || command == "exists") {
    const auto path = decode_string_arg(call, "path");
    if (!path) return answer.reject_text(path.error());
    const auto target = scope.check(*path);
    if (!target) return answer.reject_text(target.error());
    if (command == "exists") {
      struct stat st {};
      return answer.resolve(::stat(target->c_str(), &st) == 0);
    }
    auto bytes = read_whole_file(*target, *path);
    if (!bytes) return answer.reject_text(bytes.error().text());
    return answer.resolve_raw(std::move(*bytes));
  }
  if (command == "write_text_file" || command == "write_file") {
    if (!call.is_raw()) return answer.reject_text(raw_body_expected_text(command));
    const auto path = write_target_path(call);
    if (!path) return answer.reject_text(path.error());
    const auto target = scope.check(*path);
    if (!target) return answer.reject_text(target.error());
    const auto& bytes = std::get<Bytes>(call.payload);
    const auto written = replace_file_contents(*target, *path, bytes);
    if (!written) return answer.reject_text(written.error().text());
    return answer.resolve(nullptr);
  }
  answer.reject_text(unsupported_text(command));
}

}  // namespace

FsPlugin::FsPlugin(std::shared_ptr<FsScope> scope) : m_scope(std::move(scope)) {}

FsPlugin::~FsPlugin() = default;

void FsPlugin::initialise(PluginHost& host) {
  if (const auto* table = host.permissions()) {
    if (const auto found = table->global_scope.find("fs"); found != table->global_scope.end()) {
      m_scope->add_patterns(found->second);
    }
  }
}

void FsPlugin::handle(std::string_view command, Invoke& call, const Caller&) {
  auto job = [scope = m_scope, command = std::string(command), call = std::move(call)] {
    try {
      run_fs_command(*scope, command, call);
    } catch (const std::exception& e) {
      call.responder.reject_text(std::string("file plug-in failure: ") + e.what());
    }
  };
  m_queue.post(std::move(job));
}

}  // namespace pendrake::shell

/*
 * Serves the file plug-in's commands. read_text_file, read_file and exists take a "path" argument,
 * while write_text_file and write_file take a raw body with the target in a percent-encoded "path"
 * header. Every path goes through FsScope::check, and only the canonical path it returns is
 * opened; error texts name the path as the page sent it. handle moves each call into a job on a
 * one-worker serial queue, and any std::exception thrown by the work becomes a rejection.
 */
#include "platform/shell/plugins/fs_plugin.hpp"

#include <sys/stat.h>

#include <exception>

#include "platform/shell/acl.hpp"
#include "platform/shell/args.hpp"
#include "platform/shell/plugins/fs_io.hpp"
#include "platform/shell/plugins/texts.hpp"

namespace pendrake::shell {
namespace {

// The "path" header of a raw write, decoded; the whole rejection text on failure.
Result<std::string> write_target_path(const Invoke& call) {
  // A null pointer means the header is absent. A present header that fails to decode is rejected
  // with the decoder's own text.
  const std::string* header = call.header("path");
  if (!header) return err(texts::missing_path_header());
  return percent_decode_path(*header);
}

// Runs one file command to its answer on the calling thread.
void run_fs_command(const FsScope& scope, std::string_view command, const Invoke& call) {
  const Responder& answer = call.responder;
  // read_text_file and read_file take the same path and both answer with the raw bytes.
  if (command == "read_text_file" || command == "read_file" || command == "exists") {
    const auto path = decode_string_arg(call, "path");
    if (!path) return answer.reject_text(path.error());
    const auto target = scope.check(*path);
    if (!target) return answer.reject_text(target.error());
    if (command == "exists") {
      // Only an allowed path is tested, so a forbidden one is rejected rather than answered false.
      // Any stat failure, whether missing or unreadable, answers false.
      struct stat st {};
      return answer.resolve(::stat(target->c_str(), &st) == 0);
    }
    auto bytes = read_whole_file(*target, *path);
    if (!bytes) return answer.reject_text(bytes.error().text());
    return answer.resolve_raw(std::move(*bytes));
  }
  if (command == "write_text_file" || command == "write_file") {
    // Checked before the header, so a call without a raw body gets raw_body_expected and never a
    // header error.
    if (!call.is_raw()) return answer.reject_text(texts::raw_body_expected(command));
    const auto path = write_target_path(call);
    if (!path) return answer.reject_text(path.error());
    const auto target = scope.check(*path);
    if (!target) return answer.reject_text(target.error());
    // If payload held anything but Bytes, std::get would throw std::bad_variant_access, and the
    // catch in handle would turn that into a rejection.
    const auto& bytes = std::get<Bytes>(call.payload);
    const auto written = replace_file_contents(*target, *path, bytes);
    if (!written) return answer.reject_text(written.error().text());
    return answer.resolve(nullptr);
  }
  answer.reject_text(texts::unsupported(texts::Plugin::fs, command));
}

}  // namespace

FsPlugin::FsPlugin(std::shared_ptr<FsScope> scope) : m_scope(std::move(scope)) {}

FsPlugin::~FsPlugin() = default;

// With no permission table, or no "fs" entry in its global scope, the scope keeps only what the
// dialogs add.
void FsPlugin::initialise(PluginHost& host) {
  if (const auto* table = host.permissions()) {
    if (const auto found = table->global_scope.find("fs"); found != table->global_scope.end()) {
      m_scope->add_patterns(found->second);
    }
  }
}

void FsPlugin::handle(std::string_view command, Invoke& call, const Caller&) {
  // The job owns copies. The shared_ptr keeps the scope alive, and the command becomes a
  // std::string because the view may not outlive this call. The call is moved in, which leaves the
  // caller's Invoke moved-from.
  auto job = [scope = m_scope, command = std::string(command), call = std::move(call)] {
    try {
      run_fs_command(*scope, command, call);
    } catch (const std::exception& e) {
      call.responder.reject_text(texts::fs_failure(e.what()));
    }
  };
  m_queue.post(std::move(job));
}

}  // namespace pendrake::shell

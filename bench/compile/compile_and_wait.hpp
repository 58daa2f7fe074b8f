// A compile_latex call as the page makes it, waited for on the calling thread.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "compile/compile.hpp"

namespace pendrake::bench {

inline pendrake_lib::compile::CompileResult compile_and_wait(const std::string& source) {
  using pendrake_lib::compile::CompileResult;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<CompileResult> answer;
  pendrake_lib::compile::compile_latex(source, [&](CompileResult result) {
    const std::lock_guard lock(mutex);
    answer = std::move(result);
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

}  // namespace pendrake::bench

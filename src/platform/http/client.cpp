#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <utility>

#include "base/ascii.hpp"
#include "platform/http/curl_handles.hpp"
#include "platform/http/errors.hpp"
#include "platform/http/http.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/target.hpp"

namespace pendrake::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab and every byte from 0x20 up, except DEL, may appear in a header value.
bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

bool valid_header(const Header& h) {
  return !h.name.empty() &&
         std::all_of(h.name.begin(), h.name.end(), [](char c) { return is_token_char(c); }) &&
         std::all_of(h.value.begin(), h.value.end(), [](char c) { return is_value_char(c); });
}

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A header line: blanks at both ends and the line break.
std::string_view trim_line(std::string_view s) {
  const auto end = s.find_last_not_of(" \t\r\n");
  return ascii::trim_blanks(s.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace

// One client: its own multi and easy handle, hence its own connections and resolver threads.
// Everything is released when it is destroyed.
class Exchange {
 public:
  Exchange(Request request, Settings settings, Target target)
      : m_request(std::move(request)),
        m_settings(std::move(settings)),
        m_target(std::move(target)),
        m_proxies(proxy::Config::load()) {}

  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  ~Exchange() { detach(); }

  [[nodiscard]] Status<Error> send() {
    m_multi.reset(curl_multi_init());
    m_easy.reset(curl_easy_init());
    if (!m_multi || !m_easy) return Err{failure(Error::Kind::builder)};

    const auto deadline = Clock::now() + m_settings.head_limit;
    for (int redirects = 0;; ++redirects) {
      if (!configure_hop()) return Err{failure(Error::Kind::builder)};
      if (curl_multi_add_handle(m_multi.get(), m_easy.get()) != CURLM_OK) {
        return Err{failure(Error::Kind::sending)};
      }
      m_attached = true;
      if (!drive(deadline, &Exchange::headers_complete)) return Err{failure(Error::Kind::sending)};
      if (!is_redirect(m_status) || m_location.empty()) return Unit{};
      auto next = resolve_location(m_target.url, m_location);
      if (!next) return Unit{};  // an unusable location leaves the redirect reply as the answer
      // A 307 or 308 would carry the image and the key in the clear.
      if (next->scheme != "https") return Err{insecure_redirect(next->url)};
      if (redirects == kMaxRedirects) return Err{failure(Error::Kind::redirect)};
      follow(std::move(*next));
    }
  }

  [[nodiscard]] int status() const { return m_status; }

  [[nodiscard]] Result<std::string, Error> read_body() {
    if (!drive(Clock::now() + m_settings.body_limit, &Exchange::transfer_done) ||
        m_result != CURLE_OK) {
      return Err{failure(Error::Kind::decoding)};
    }
    return std::move(m_body);
  }

  // The failure of the current hop, with what curl said about it.
  [[nodiscard]] Error failure(Error::Kind kind) const {
    return Error{kind, m_target.url, static_cast<int>(m_result), cause()};
  }

 private:
  [[nodiscard]] Error insecure_redirect(std::string location) const {
    return Error{Error::Kind::insecure_redirect, m_target.url, 0, Error::Cause::not_https,
                 std::move(location)};
  }

  // Next hop: 301 to 303 turn the request into a GET without body, as browsers do; leaving the
  // origin drops the secret headers for good.
  void follow(Target next) {
    detach();
    if (m_status == 303 || ((m_status == 301 || m_status == 302) && m_post)) {
      m_post = false;
      m_request.body.clear();
      std::erase_if(m_request.headers, [](const Header& h) {
        return ascii::equals_ignoring_case(h.name, "content-type");
      });
    }
    if (next.origin != m_target.origin) {
      std::erase_if(m_request.headers, [](const Header& h) { return h.secret; });
    }
    m_target = std::move(next);
  }

  void detach() {
    if (m_attached) curl_multi_remove_handle(m_multi.get(), m_easy.get());
    m_attached = false;
  }

  // curl's own Host, Accept, Expect, Content-Type and Content-Length are switched off by the
  // empty entries at the front (curl consults the first entry of a name), so the headers go out
  // exactly in the order listed after them.
  [[nodiscard]] bool build_header_list() {
    std::vector<std::string> lines = {
        "Host:", "Accept:", "Expect:", "Content-Type:", "Content-Length:", "Transfer-Encoding:"};
    for (const auto& h : m_request.headers) {
      // curl reads "name:" with nothing after it as a removal; "name;" sends it empty.
      lines.push_back(ascii::trim_blanks(h.value).empty() ? h.name + ";" : h.name + ": " + h.value);
    }
    lines.push_back("accept: */*");
    lines.push_back("host: " + m_target.host_header);
    if (m_post) lines.push_back("content-length: " + std::to_string(m_request.body.size()));

    Slist list;
    for (const auto& line : lines) {
      // On failure curl_slist_append leaves the list as it was, still ours to free.
      curl_slist* const grown = curl_slist_append(list.get(), line.c_str());
      if (!grown) return false;
      (void)list.release();
      list.reset(grown);
    }
    m_header_list = std::move(list);
    return true;
  }

  [[nodiscard]] bool configure_hop() {
    m_status = 0;
    m_headers_done = false;
    m_location.clear();
    m_body.clear();
    m_done = false;
    m_result = CURLE_OK;
    if (!build_header_list()) return false;

    CURL* e = m_easy.get();
    curl_easy_reset(e);
    const std::string proxy = m_proxies.for_url(m_target.url, m_target.scheme, m_target.host);
    bool good = true;
    const auto set = [&](CURLoption option, auto value) {
      good = good && curl_easy_setopt(e, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, m_target.url.c_str());
    // Only https is ever asked for (redirects are checked before they are followed); curl is
    // told so too, should a plain URL ever reach it.
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (!m_settings.ca_file.empty()) {
      set(CURLOPT_CAINFO, m_settings.ca_file.c_str());
      set(CURLOPT_PROXY_CAINFO, m_settings.ca_file.c_str());
    }
    // Set explicitly, even when empty, so curl's own reading of the environment never applies.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, m_header_list.get());
    set(CURLOPT_HEADERFUNCTION, &Exchange::on_header);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Exchange::on_body);
    set(CURLOPT_WRITEDATA, this);
    if (m_post) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_request.body.size()));
      set(CURLOPT_POSTFIELDS, m_request.body.data());
    } else {
      set(CURLOPT_HTTPGET, 1L);
    }
    return good;
  }

  [[nodiscard]] Error::Cause cause() const {
    switch (m_result) {
      case CURLE_PEER_FAILED_VERIFICATION: {
        // An untrusted chain leaves OpenSSL's own verify error (2 and up). A name that does not
        // match fails before curl records one and leaves its placeholder (1), or X509_V_OK (0).
        long verified = 0;
        if (m_easy) curl_easy_getinfo(m_easy.get(), CURLINFO_SSL_VERIFYRESULT, &verified);
        return verified <= 1 ? Error::Cause::wrong_host_name : Error::Cause::untrusted_certificate;
      }
      case CURLE_COULDNT_CONNECT:
        return Error::Cause::refused;
      case CURLE_COULDNT_RESOLVE_HOST:
        return Error::Cause::unresolvable;
      case CURLE_OPERATION_TIMEDOUT:
        return Error::Cause::time_limit;
      default:
        return Error::Cause::unknown;
    }
  }

  [[nodiscard]] bool headers_complete() const { return m_headers_done; }
  [[nodiscard]] bool transfer_done() const { return m_done; }

  // Runs the transfer on this thread until `enough` holds; false when the transfer ended, failed
  // or ran past the deadline first.
  [[nodiscard]] bool drive(Clock::time_point deadline, bool (Exchange::*enough)() const) {
    if (!m_attached) return (this->*enough)();
    while (true) {
      int running = 0;
      if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK) return false;
      int queued = 0;
      while (const CURLMsg* msg = curl_multi_info_read(m_multi.get(), &queued)) {
        if (msg->msg == CURLMSG_DONE) {
          m_done = true;
          m_result = msg->data.result;
        }
      }
      if ((this->*enough)()) return true;
      if (m_done) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        m_result = CURLE_OPERATION_TIMEDOUT;  // our limit, not curl's, but the same failure
        return false;
      }
      const int wait = static_cast<int>(std::clamp<long long>(left, 1, 1000));
      if (curl_multi_poll(m_multi.get(), nullptr, 0, wait, nullptr) != CURLM_OK) return false;
    }
  }

  static size_t on_header(char* data, size_t size, size_t count, void* self) {
    auto* ex = static_cast<Exchange*>(self);
    const std::string_view line(data, size * count);
    if (ex->m_headers_done) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
      const auto space = line.find(' ');
      int code = 0;
      if (space != std::string_view::npos && line.size() >= space + 4) {
        for (std::size_t i = space + 1; i < space + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') return 0;  // curl rejects such lines itself
          code = code * 10 + (line[i] - '0');
        }
      }
      ex->m_status = code;
      ex->m_location.clear();
    } else if (trim_line(line).empty()) {
      if (ex->m_status >= 200) ex->m_headers_done = true;  // 1xx blocks are followed by more
    } else if (ascii::starts_with_ignoring_case(line, "location:")) {
      ex->m_location = std::string(trim_line(line.substr(9)));
    }
    return line.size();
  }

  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    auto* ex = static_cast<Exchange*>(self);
    ex->m_body.append(data, size * count);
    return size * count;
  }

  Request m_request;
  const Settings m_settings;
  Target m_target;
  const proxy::Config m_proxies;
  bool m_post = true;

  // Declared before the easy handle: the multi handle must be cleaned up last.
  Multi m_multi;
  Easy m_easy;
  Slist m_header_list;
  bool m_attached = false;

  int m_status = 0;
  bool m_headers_done = false;
  std::string m_location;
  std::string m_body;
  bool m_done = false;
  CURLcode m_result = CURLE_OK;
};

Reply::Reply(std::unique_ptr<Exchange> exchange) : m_exchange(std::move(exchange)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

int Reply::status() const { return m_exchange->status(); }
Result<std::string, Error> Reply::read_body() { return m_exchange->read_body(); }

Result<nlohmann::json, Error> Reply::read_json() {
  auto body = read_body();
  if (!body) return Err{std::move(body.error())};
  auto parsed = nlohmann::json::parse(*body, nullptr, false);
  if (parsed.is_discarded()) return Err{m_exchange->failure(Error::Kind::decoding)};
  return parsed;
}

Result<Reply, Error> post(Request request, const Settings& settings) {
  // Checked before any handle exists, so nothing reaches the network.
  if (!std::all_of(request.headers.begin(), request.headers.end(), valid_header)) {
    return Err{Error{Error::Kind::builder, settings.endpoint}};
  }
  auto target = parse_target(settings.endpoint);
  if (!target) return Err{Error{Error::Kind::builder, settings.endpoint}};
  if (target->scheme != "https") {
    return Err{Error{Error::Kind::builder, settings.endpoint, 0, Error::Cause::not_https}};
  }

  init_curl_once();
  auto exchange = std::make_unique<Exchange>(std::move(request), settings, std::move(*target));
  if (auto sent = exchange->send(); !sent) return Err{std::move(sent.error())};
  return Reply(std::move(exchange));
}

}  // namespace pendrake::http

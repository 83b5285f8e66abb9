/*
 * Sends HTTP requests to a model server through one libcurl easy handle per client. `get` and
 * `post_json` both end in `perform`, which parses the URL, applies the local-host rule to that
 * parse, sets the options, runs the transfer and turns curl's result into a reply or an error
 * text. While curl runs, `collect_body` gathers the reply and `check_stop` asks the caller whether
 * to go on. An HTTP error status such as 404 is still a reply here, not a failure.
 */
#include "mcp/ollama/model_client.h"

#include "mcp/ollama/url_check.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

namespace qv::mcp::ollama {
namespace {

void init_curl_once() {
  static std::once_flag once;
  // Clients may be created on several threads; the others wait here until the first has finished
  // the global setup.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns curl's parsed URL. It must not be copied, as both copies would free the same handle.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  // An absent part comes back as an empty string. Curl allocates the text, so it is copied and
  // then released with curl_free.
  std::string part(CURLUPart which, unsigned flags = 0) const {
    char* text = nullptr;
    if (curl_url_get(handle, which, &text, flags) != CURLUE_OK || !text) return {};
    std::string out(text);
    curl_free(text);
    return out;
  }
};

// "[::1]" becomes "::1"; a host without brackets is returned unchanged.
std::string unbracketed(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Curl writes IPv4 hosts in dotted form; IPv6 hosts hold a colon.
bool is_ip_literal(const std::string& host) {
  return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t length = size * count;
  // Returning fewer bytes than were offered makes curl end with CURLE_WRITE_ERROR, which `perform`
  // reports as a reply that is too large. A body of exactly kMaxReplyBytes still passes.
  if (body->size() + length > kMaxReplyBytes) return 0;
  body->append(data, length);
  return length;
}

// A nonzero answer makes curl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* should_stop = static_cast<const std::function<bool()>*>(user);
  return (*should_stop)() ? 1 : 0;
}

}  // namespace

// The easy handle is created by the first request and reused by later ones. Curl does not allow
// two threads to use it at once, so a client serves one request at a time.
struct ModelClient::Impl {
  bool allow_non_local;
  std::function<bool()> should_stop;
  CURL* easy = nullptr;

  ~Impl() {
    if (easy) curl_easy_cleanup(easy);
  }

  Result<HttpReply> perform(const std::string& url, const std::string* post_body) {
    if (should_stop()) return error("the request was stopped");
    UrlHandle parsed;
    // With no flags curl does not guess a scheme, so a URL without one is refused here.
    if (curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
      return errorf("the URL cannot be used: {}", url);
    }
    const std::string scheme = parsed.part(CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") {
      return errorf("Unsupported protocol '{}': only http and https are used", scheme);
    }
    const std::string host = unbracketed(parsed.part(CURLUPART_HOST));
    curl_slist* pinned = nullptr;
    if (!allow_non_local) {
      if (!is_local_host(host)) return errorf("the host '{}' is not on this machine", host);
      if (!is_ip_literal(host)) {
        const std::string port = parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
        pinned = curl_slist_append(nullptr, fmt::format("{}:{}:127.0.0.1", host, port).c_str());
      }
    }
    if (!easy) easy = curl_easy_init();
    if (!easy) {
      curl_slist_free_all(pinned);
      return error("the HTTP client could not be created");
    }
    // Clears the options of the previous request, so a POST leaves nothing behind for a GET, but
    // keeps open connections.
    curl_easy_reset(easy);
    std::string body;
    char message[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    // Curl gets the very parse that was checked above; parsing the string a second time could read
    // another host from it. `parsed` must therefore live until the transfer is over.
    curl_easy_setopt(easy, CURLOPT_CURLU, parsed.handle);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect could lead to a host that was never checked, so a 302 is returned as the reply
    // itself.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectLimit.count()));
    // Less than one byte per second for kStallLimit (600 seconds) ends the request. The total
    // duration has no limit, so a slow reply may run on as long as data keeps arriving.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kStallLimit.count()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // Curl calls the progress function only when NOPROGRESS is 0; without this line a stop would
    // go unnoticed.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &check_stop);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &should_stop);
    if (pinned) {
      curl_easy_setopt(easy, CURLOPT_RESOLVE, pinned);
      // Overrides proxies set in the environment. A proxy would resolve the name itself and bypass
      // the pin.
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    } else if (!allow_non_local) {
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    }
    if (post_body) {
      headers = curl_slist_append(headers, "Content-Type: application/json");
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
      // Curl does not copy the body, so `post_body` must outlive the transfer. The explicit size
      // below lets it hold zero bytes.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, post_body->data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    } else {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode code = curl_easy_perform(easy);
    HttpReply reply;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    // The handle keeps the connection for the next turn but must not keep these lists.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(easy, CURLOPT_RESOLVE, nullptr);
    // `parsed` is destroyed on return, so the reused handle must not keep pointing at it.
    curl_easy_setopt(easy, CURLOPT_CURLU, nullptr);
    curl_slist_free_all(headers);
    curl_slist_free_all(pinned);
    switch (code) {
      case CURLE_OK: reply.body = std::move(body); return reply;
      case CURLE_ABORTED_BY_CALLBACK: return error("the request was stopped");
      case CURLE_WRITE_ERROR: return errorf("the reply is larger than {} MiB", kMaxReplyBytes / (1024 * 1024));
      default: break;
    }
    // The error buffer usually tells more than the general text for the code, but curl may leave
    // it empty.
    return error(message[0] ? std::string(message) : std::string(curl_easy_strerror(code)));
  }
};

ModelClient::ModelClient(bool allow_non_local, std::function<bool()> should_stop)
    : impl_(std::make_unique<Impl>(Impl{allow_non_local, std::move(should_stop)})) {
  init_curl_once();
}
// Defined here, where Impl is complete, because the unique_ptr needs its full type to delete it.
ModelClient::~ModelClient() = default;
ModelClient::ModelClient(ModelClient&&) noexcept = default;
ModelClient& ModelClient::operator=(ModelClient&&) noexcept = default;

Result<HttpReply> ModelClient::get(const std::string& url) { return impl_->perform(url, nullptr); }
Result<HttpReply> ModelClient::post_json(const std::string& url, const std::string& body) {
  return impl_->perform(url, &body);
}

std::string HttpReply::status_text() const {
  const std::string_view phrase = reason_phrase(status);
  // A status without a known phrase gives the bare number, such as "599".
  return phrase.empty() ? std::to_string(status) : fmt::format("{} {}", status, phrase);
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return {};
  }
}

}  // namespace qv::mcp::ollama

/*
 * Fetches a URL's body with one reused libcurl easy handle. Library setup runs once per process.
 * Each fetch resets the handle, sets the agent, redirect and time-out options, and collects the
 * body through a size-capped write callback. Any failed transfer, including one stopped by the
 * cap, gives an empty string.
 */
#include "vantor/web/curl_web_client.h"

#include <curl/curl.h>

#include <mutex>

namespace vantor {

namespace {

void globalInit() {
  static std::once_flag once;
  // call_once runs the global setup once, even when clients are constructed on several threads at
  // once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string data;
  std::size_t max;
};

size_t onData(char* ptr, size_t size, size_t nmemb, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * nmemb;
  // Returning fewer bytes than offered makes curl stop with a write error, so fetch returns empty
  // rather than a partial page.
  if (sink->data.size() + n > sink->max) return 0;  // too large: abort the transfer
  sink->data.append(ptr, n);
  return n;
}

}  // namespace

CurlWebClient::CurlWebClient(WebClientSettings settings) : settings_(std::move(settings)) {
  globalInit();
  curl_ = curl_easy_init();
}

CurlWebClient::~CurlWebClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::string CurlWebClient::fetch(const std::string& url) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c || url.empty()) return {};
  // Clears the previous fetch's options, so each fetch sets only the ones it needs.
  curl_easy_reset(c);
  Sink sink{{}, settings_.maxBytes};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, settings_.agent.c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings_.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, settings_.totalTimeoutMs);
  // Keeps curl from using signals for its time-outs, which matters when other threads are running.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return {};
  return std::move(sink.data);
}

}  // namespace vantor

#pragma once
// The web client on libcurl: redirects followed, the proxy environment
// honoured as curl does, no extra request headers, the program's name as
// the agent, and time-outs so that a dead server cannot hang the program.
#include <string>

#include "vantor/core/web_text.h"

namespace vantor {

struct WebClientSettings {
  std::string agent = "vantor";
  long connectTimeoutMs = 10000;
  long totalTimeoutMs = 30000;
  std::size_t maxBytes = 64u << 20;  // a page larger than this is cut off
};

class CurlWebClient final : public WebClient {
 public:
  explicit CurlWebClient(WebClientSettings settings = {});
  ~CurlWebClient() override;
  CurlWebClient(const CurlWebClient&) = delete;
  CurlWebClient& operator=(const CurlWebClient&) = delete;

  // The body bytes of the answer (also of an error page); empty when the
  // page could not be fetched at all.
  std::string fetch(const std::string& url) override;

 private:
  WebClientSettings settings_;
  void* curl_ = nullptr;  // one handle, reused so that connections are kept
};

}  // namespace vantor

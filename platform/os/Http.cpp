#include "platform/os/Http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace tavrel::os {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool LoopbackHttpAllowed() {
  const char* value = std::getenv("TAVREL_HTTP_ALLOW_LOOPBACK");
  return value && std::string_view(value) == "1";
}

// Empty when the address may be used; else why not.
std::string CheckAddress(const std::string& url, bool& plainHttp) {
  plainHttp = false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return "Not a valid address: " + url;
  char* scheme = nullptr;
  char* host = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  const std::string schemeText = scheme ? scheme : "";
  const std::string hostText = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  if (schemeText == "https") return {};
  if (schemeText == "http" && LoopbackHttpAllowed() &&
      (hostText == "127.0.0.1" || hostText == "localhost" || hostText == "[::1]")) {
    plainHttp = true;
    return {};
  }
  return "Only HTTPS addresses are used: " + url;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* options = static_cast<const HttpOptions*>(user);
  return options->Cancelled && options->Cancelled() ? 1 : 0;
}

HttpResponse Perform(const std::string& url, const HttpOptions& options, const std::function<void(CURL*)>& setUp) {
  HttpResponse response;
  bool plainHttp = false;
  response.Error = CheckAddress(url, plainHttp);
  if (!response.Error.empty()) return response;
  GlobalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) {
    response.Error = "Cannot start an HTTP request";
    return response;
  }
  CURL* h = curl.get();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, plainHttp ? "http" : "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, options.TimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Tavrel");
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &options);
  setUp(h);
  const CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) {
    response.Error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    response.Body.clear();
    return response;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.Status);
  return response;
}

}  // namespace

HttpResponse HttpGet(const std::string& url, const HttpOptions& options) {
  return Perform(url, options, [](CURL* h) { curl_easy_setopt(h, CURLOPT_HTTPGET, 1L); });
}

HttpResponse HttpPostForm(const std::string& url, const std::vector<HttpFormPart>& parts, const HttpOptions& options) {
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, &curl_mime_free);
  std::string partError;
  HttpResponse response = Perform(url, options, [&](CURL* h) {
    mime.reset(curl_mime_init(h));
    for (const HttpFormPart& part : parts) {
      curl_mimepart* field = curl_mime_addpart(mime.get());
      curl_mime_name(field, part.Name.c_str());
      if (part.IsFile) {
        if (curl_mime_filedata(field, part.Value.c_str()) != CURLE_OK) partError = "Cannot read " + part.Value;
        if (!part.ContentType.empty()) curl_mime_type(field, part.ContentType.c_str());
      } else {
        curl_mime_data(field, part.Value.data(), part.Value.size());
        curl_mime_type(field, "text/plain; charset=UTF-8");
        curl_mime_encoder(field, "8bit");
      }
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  });
  if (response.Ok() && !partError.empty()) response.Error = partError;
  return response;
}

std::string UrlEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace tavrel::os

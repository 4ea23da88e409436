// HTTP requests over libcurl for the update check and the error report.
//
// Only HTTPS addresses are used (certificates checked, redirects only to
// HTTPS). Plain HTTP is accepted for loopback hosts (127.0.0.1, ::1,
// localhost) only while the environment variable TAVREL_HTTP_ALLOW_LOOPBACK
// is "1", which the tests set for their local servers.
//
// Any thread; each call blocks until the answer, the timeout or a cancel
// (the Cancelled callback is polled while the transfer runs).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::os {

struct HttpResponse {
  long Status = 0;    // the HTTP status; 0 when no answer came
  std::string Body;   // the answer's body as received
  std::string Error;  // why the request failed; empty when an answer came
  bool Ok() const { return Error.empty(); }
};

struct HttpOptions {
  long TimeoutSeconds = 30;
  long ConnectTimeoutSeconds = 10;
  std::function<bool()> Cancelled;  // true ends the transfer
};

// One part of a multipart form: a text field, or a file attached by path.
struct HttpFormPart {
  std::string Name;
  std::string Value;        // the text, or the file's path for a file part
  bool IsFile = false;
  std::string ContentType;  // file parts: sent as given; text fields: text/plain; charset=UTF-8
};

HttpResponse HttpGet(const std::string& url, const HttpOptions& options = {});
// POSTs the parts as multipart/form-data; text fields go with the character
// set UTF-8 and the transfer encoding 8bit.
HttpResponse HttpPostForm(const std::string& url, const std::vector<HttpFormPart>& parts, const HttpOptions& options = {});

// Percent-encodes a query value (RFC 3986 unreserved characters stay).
std::string UrlEncode(std::string_view text);

}  // namespace tavrel::os

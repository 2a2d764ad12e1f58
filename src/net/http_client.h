#pragma once
// The shared HTTPS client: one user agent, a total time limit per request, certificate and host-name
// verification always on, redirects followed (HTTPS only, at most 5), and a response size limit.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

struct HttpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
};

struct HttpRequest {
  std::string url;  // https://host[:port]/path?query
  std::string method = "GET";
  std::map<std::string, std::string> headers{};
  std::string body{};
  std::optional<std::chrono::milliseconds> timeout{};  // replaces the client's total limit for this request
  size_t max_body = 64u << 20;  // applies to streamed bodies too; a larger body fails
  // Sees the final answer's status and headers before its body is read; answer false to skip the body.
  std::function<bool(const HttpResponse& head)> on_head{};
  // Receives the body in pieces instead of keeping it (large downloads); answer false to stop.
  std::function<bool(const char* data, size_t size)> on_data{};
};

struct HttpClientConfig {
  std::string user_agent = "mirevalt/0.1";
  std::chrono::milliseconds total_timeout{30000};  // connect to end of body, redirects included
  std::string extra_ca_file;  // PEM; added to the system's trusted roots
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientConfig config);
  ~HttpClient();
  // Blocking; safe to call from several threads at once. Throws HttpError with a readable reason.
  HttpResponse send(const HttpRequest& request) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

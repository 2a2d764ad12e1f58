/*
 * Keeps the configuration in Impl, defined before the destructor that frees it; send throws
 * HttpError for every request.
 */
#include "state/http_client.h"

struct HttpClient::Impl {
  HttpClientConfig config;
};

HttpClient::HttpClient(HttpClientConfig config) : impl_(std::make_unique<Impl>(Impl{std::move(config)})) {}
HttpClient::~HttpClient() = default;

HttpResponse HttpClient::send(const HttpRequest&) const { throw HttpError("not available yet"); }

// trevolin-http.so: libcurl's HTTP client, which the app loads at its first request
// (account/http_module.h).
#include "account/curl_client.h"
#include "account/http_module.h"

extern "C" trevolin::account::HttpClient* trevolin_http_client_new(const char* extraCA) {
  return new trevolin::account::CurlHttpClient(extraCA ? extraCA : "");
}

#include "account/curl_client.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <filesystem>
#include <mutex>

#include "account/messages.h"
#include "common/c_handle.h"

namespace trevolin::account {
namespace {

// How long a warm-up may take: past it, the first call opens its own connection.
constexpr std::chrono::seconds kWarmLimit{5};

using HeaderList = CHandle<curl_slist, curl_slist_free_all>;

struct Receiver {
  std::string body;
  bool tooLarge = false;
};

// Stops at the first byte over the cap instead of holding more in memory.
size_t receive(char* data, size_t size, size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  size_t bytes = size * count;
  if (receiver->body.size() + bytes > kMaxBodyBytes) {
    receiver->tooLarge = true;
    return 0;  // aborts the transfer
  }
  receiver->body.append(data, bytes);
  return bytes;
}

// Network-level failures a page may retry carry the texts of the usual platform messages.
NativeError transportError(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return NativeError::network("The request timed out.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return NativeError::network("A server with the specified hostname could not be found.");
    case CURLE_COULDNT_CONNECT:
      return NativeError::network("Could not connect to the server.");
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return NativeError::network("The network connection was lost.");
    default:
      return NativeError{curl_easy_strerror(code)};
  }
}

// Adds the extra CA file to the connection's trust store, beside the system's CAs.
CURLcode addExtraCA(CURL*, void* context, void* file) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(context));
  if (X509_STORE_load_file(store, static_cast<const char*>(file)) != 1) {
    return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

// Ends the transfer once the client is shut down.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(user)->load() ? 1 : 0;
}

}  // namespace

void CurlHttpClient::shutdown() {
  shutDown_ = true;
}

CurlHttpClient::CurlHttpClient(std::string extraCA, const std::string& systemCAs)
    : extraCA_(std::move(extraCA)) {
  // The hashed folder lets OpenSSL look up only the issuers a connection needs, instead of
  // parsing the whole bundle for every connection; where there is none, the bundle serves.
  std::error_code error;
  if (std::filesystem::is_directory(systemCAs, error)) systemCAs_ = systemCAs;
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttpClient::~CurlHttpClient() {
  shutDown_ = true;  // a warm-up in flight ends at once
  awaitWarmUp();
}

void CurlHttpClient::closeConnections() {
  awaitWarmUp();  // or it would open one again after
  std::lock_guard lock(mutex_);
  handle_.reset();
}

void CurlHttpClient::awaitWarmUp() {
  if (warming_.joinable()) warming_.join();
}

void CurlHttpClient::warm(const std::string& origin) {
  awaitWarmUp();
  if (shutDown_) return;
  warmingNow_ = true;
  warming_ = std::thread([this, origin] {
    HttpRequest request;
    request.url = origin + "/";
    request.method = "HEAD";
    request.timeout = kWarmLimit;
    std::lock_guard lock(mutex_);
    (void)perform(request, keptHandle());  // what it answers does not matter
    warmingNow_ = false;
  });
}

CURL* CurlHttpClient::keptHandle() {
  if (handle_) {
    curl_easy_reset(handle_.get());  // every option back to its default; connections stay
  } else {
    handle_.reset(curl_easy_init());
  }
  return handle_.get();
}

Result<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
  if (warmingNow_) {
    // The connection is still being opened: rather than wait for it and then for its answer,
    // this call takes one of its own, as it would have with no warm-up.
    CHandle<CURL, curl_easy_cleanup> own{curl_easy_init()};
    return perform(request, own.get());
  }
  std::lock_guard lock(mutex_);
  return perform(request, keptHandle());
}

Result<HttpResponse> CurlHttpClient::perform(const HttpRequest& request, CURL* curl) {
  if (shutDown_) return NativeError{messages::kShuttingDown};
  if (!curl) return NativeError{messages::kCouldNotStartRequest};
  Receiver receiver;
  HeaderList headerList;
  auto addHeader = [&headerList](const std::string& line) {
    headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
  };
  for (const auto& [name, value] : request.headers) addHeader(name + ": " + value);
  addHeader("Expect:");  // no 100-continue round trip
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!systemCAs_.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAPATH, systemCAs_.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  } else {
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);  // the bundle (libcurl's default) only
  }
  if (!extraCA_.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addExtraCA);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, extraCA_.data());
  }
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count() * 1000));
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_2TLS});
  bool idempotent = request.method != "POST" && request.method != "PATCH";
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, idempotent ? 0L : 1L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  if (request.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    // An empty body is still said to be empty (servers refuse a POST without a length), and
    // has no type.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    addHeader("Content-Type:");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &shutDown_);
  CURLcode code = curl_easy_perform(curl);
  if (shutDown_) return NativeError{messages::kShuttingDown};

  if (receiver.tooLarge) return NativeError{messages::kBodyTooLarge};
  if (code != CURLE_OK) return transportError(code);
  HttpResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  if (response.status <= 0) return NativeError{messages::kInvalidResponse};
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
    std::string mime(type);
    mime = mime.substr(0, mime.find(';'));
    while (!mime.empty() && mime.back() == ' ') mime.pop_back();
    if (!mime.empty()) response.mime = mime;
  }
  response.body = std::move(receiver.body);
  return response;
}

}  // namespace trevolin::account

#include "account/http_module.h"

#include <dlfcn.h>
#include <glib.h>

#include "account/messages.h"

namespace trevolin::account {

ModuleHttpClient::ModuleHttpClient(std::string module, std::string extraCA)
    : module_(std::move(module)), extraCA_(std::move(extraCA)) {}

HttpClient* ModuleHttpClient::client() {
  std::call_once(loading_, [this] {
    // Never closed: libcurl and OpenSSL keep threads and exit handlers of their own.
    void* handle = dlopen(module_.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* make =
        handle
            ? reinterpret_cast<decltype(&trevolin_http_client_new)>(dlsym(handle, kHttpClientEntry))
            : nullptr;
    if (!make) {
      // A broken installation: said once where a developer or a packager looks.
      g_warning("The HTTP client cannot be loaded: %s", dlerror());
      return;
    }
    client_.reset(make(extraCA_.c_str()));
    loaded_ = true;
    if (shutDown_) client_->shutdown();  // the app began to quit meanwhile
  });
  return client_.get();
}

Result<HttpResponse> ModuleHttpClient::send(const HttpRequest& request) {
  if (shutDown_) return NativeError{messages::kShuttingDown};
  HttpClient* http = client();
  if (!http) return NativeError{messages::kCouldNotStartRequest};
  return http->send(request);
}

void ModuleHttpClient::closeConnections() {
  if (loaded_) client_->closeConnections();  // none were opened before the module came
}

void ModuleHttpClient::warm(const std::string& origin) {
  if (shutDown_) return;
  if (HttpClient* http = client()) http->warm(origin);
}

void ModuleHttpClient::shutdown() {
  shutDown_ = true;
  if (loaded_) client_->shutdown();
}

}  // namespace trevolin::account

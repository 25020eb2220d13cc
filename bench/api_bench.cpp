// An "apiRequest" round trip from the page's message to its reply, against a plain libcurl
// request of the same URL, both to an HTTPS server on loopback, in the same run.
#include <curl/curl.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "account/accounts.h"
#include "account/curl_client.h"
#include "account/test_backend.h"
#include "bench_support.h"
#include "support.h"

namespace {

using namespace trevolin;
using bench::median;
using Clock = std::chrono::steady_clock;

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  trevolin::testing::TestBackend backend;  // HTTPS on loopback, its own CA
  std::string origin = backend.origin();
  const std::string path = "/api/config";

  // The shell's way: the page's message in, the reply event out.
  bench::SleepingMain main;
  trevolin::testing::MemoryStore store;
  auto controller = NativeController::create({main.queue, store, "https://site.example"});
  auto page = std::make_shared<trevolin::testing::FakeWebPage>();
  webhost::install(*controller)->attachPage(page);
  auto accounts = account::install(
      *controller, {std::make_shared<account::CurlHttpClient>(backend.caFile()), {}});
  controller->worker().post([&] { accounts->state.backend = origin; });
  controller->worker().sync();
  const std::string message = Json{{"operation", "apiRequest"}, {"id", "a"}, {"path", path}}.dump();
  auto throughBridge = [&] {
    std::size_t before = page->scripts.size();
    auto start = Clock::now();
    controller->handleMessage({true, "app", "local", message});
    main.runUntil([&] { return page->scripts.size() != before; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };

  // The plain way: one libcurl request with a fresh handle, trusting the same certificate.
  auto plain = [&] {
    auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (origin + path).c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, backend.caFile().c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };

  throughBridge();
  plain();
  std::vector<double> ours, theirs;
  for (int i = 0; i < rounds; ++i) {
    ours.push_back(throughBridge());
    theirs.push_back(plain());
  }
  std::printf("apiRequest round trip %.3f ms, plain libcurl request %.3f ms (median of %d)\n",
              median(ours), median(theirs), rounds);
  std::printf("    apiRequest / libcurl = %.2fx (goal <= 1.5x)\n", median(ours) / median(theirs));
  if (bench::isFailure(page->scripts.back())) {
    std::fprintf(stderr, "the request failed: %s\n", page->scripts.back().c_str());
    return 1;
  }
  controller->worker().sync();
  return 0;
}

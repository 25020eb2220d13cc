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
#include "bench_support.h"

namespace {

using namespace trevolin;
using bench::CountingPage;
using bench::NullStore;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

size_t discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  auto dir =
      std::filesystem::temp_directory_path() / ("trevolin-api-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return 1;
  httplib::SSLServer server((dir / "cert.pem").c_str(), (dir / "key.pem").c_str());
  server.Get("/api/items", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"items\":[1,2,3],\"next\":null}", "application/json");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string origin = "https://127.0.0.1:" + std::to_string(port);

  // The shell's way: the page's message in, the reply event out.
  bench::SleepingMain main;
  NullStore store;
  auto controller = NativeController::create({main.queue, store, "https://site.example"});
  auto page = std::make_shared<CountingPage>();
  controller->web = page;
  auto accounts = account::install(
      *controller, {std::make_shared<account::CurlHttpClient>((dir / "cert.pem").string()), {}});
  controller->worker.post([&] { accounts->state.backend = origin; });
  controller->worker.sync();
  const std::string message =
      Json{{"operation", "apiRequest"}, {"id", "a"}, {"path", "/api/items"}}.dump();
  auto throughBridge = [&] {
    int before = page->replies;
    auto start = Clock::now();
    controller->handleMessage({true, "app", "local", message});
    main.runUntil([&] { return page->replies != before; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  };

  // The plain way: one libcurl request with a fresh handle, trusting the same certificate.
  auto plain = [&] {
    auto start = Clock::now();
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, (origin + "/api/items").c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, (dir / "cert.pem").c_str());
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
  controller->worker.sync();
  server.stop();
  serving.join();
  std::filesystem::remove_all(dir);
  return 0;
}

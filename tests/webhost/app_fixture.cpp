/*
 * Gives each test a temporary folder and an application id, starts the built program as a child
 * process and collects how it ended. SetUp makes the folder and TearDown removes it. A pid from
 * spawn has to be passed to wait, which reaps the child, while runToEnd blocks until its program
 * ends and needs no further call. Both report the program's own exit code, or 128 when a signal
 * ended it.
 */
#include "webhost/app_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <thread>

#include "common/gobject_ptr.h"
#include "main_loop.h"
#include "state/localized.h"
#include "support.h"

namespace trevolin::testing {

using namespace std::chrono_literals;

void AppFixture::SetUp() {
  base_ = std::filesystem::temp_directory_path() /
          ("trevolin-app-" + std::to_string(getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
  removeTree(base_);
  std::filesystem::create_directories(base_ / "web");
  // Static, so that tests in the same process get different ids (…n1, then …n2), while the pid
  // separates processes running side by side.
  static int instance = 0;
  appID_ = "com.kadrix.Trevolin.Test" + std::to_string(getpid()) + "n" + std::to_string(++instance);
}

std::filesystem::path AppFixture::settingsFile() {
  return std::filesystem::path(g_get_user_config_dir()) / "trevolin/defaults.json";
}

std::string AppFixture::withoutMissingPortal(const std::string& said) {
  std::string kept;
  std::size_t start = 0;
  while (start < said.size()) {
    std::size_t end = said.find('\n', start);
    // The newline stays with its line, so kept text is unchanged: "a\nb" splits into "a\n" and
    // "b", the last piece ending at the end of the text.
    end = end == std::string::npos ? said.size() : end + 1;
    std::string_view line(said.data() + start, end - start);
    bool portal = line.find("Failed to read portal settings") != std::string_view::npos &&
                  line.find("org.freedesktop.DBus.Error.ServiceUnknown") != std::string_view::npos;
    if (!portal) kept += line;
    start = end;
  }
  return kept;
}

void AppFixture::TearDown() {
  removeTree(base_);
  EXPECT_EQ(takeUntranslated(), std::vector<std::string>{}) << "native texts with no translation";
}

bool AppFixture::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return runMainLoopUntil(done, limit);
}

namespace {
// The environment of the programs the tests start. In the sanitizer build their leak check is
// off: like the GTK test processes (webkit_main.cpp), the app keeps GTK's and WebKit's
// allocations until exit.
GStrvPtr programEnvironment() {
  char** environment = g_get_environ();
  const char* asan = g_environ_getenv(environment, "ASAN_OPTIONS");
  // Joined after options already set: "x=1" becomes "x=1:detect_leaks=0", and with none set there
  // is no leading colon.
  std::string options =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
  // g_environ_setenv consumes the array passed in and returns the one to own, so only the result
  // goes into a GStrvPtr.
  return GStrvPtr(g_environ_setenv(environment, "ASAN_OPTIONS", options.c_str(), TRUE));
}
}  // namespace

GPid AppFixture::spawn(const std::vector<std::string>& arguments) {
  return spawn(arguments, SpawnOptions{});
}

GPid AppFixture::spawn(const std::vector<std::string>& arguments, const SpawnOptions& options) {
  std::vector<char*> argv;
  std::string binary = TREVOLIN_BINARY;
  argv.push_back(binary.data());
  // argv points into these strings and into binary, so both must stay unchanged until the spawn
  // call returns.
  std::vector<std::string> copy = arguments;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  GPid pid = 0;
  GErrorPtr error;
  GStrvPtr environment = programEnvironment();
  for (const auto& [name, value] : options.environment) {
    environment =
        GStrvPtr(g_environ_setenv(environment.release(), name.c_str(), value.c_str(), TRUE));
  }
  // With -1 the child inherits the test's standard error.
  int errors = -1;
  if (!options.errors.empty()) {
    errors = ::open(options.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  GSpawnChildSetupFunc setup = nullptr;
  // Runs in the child before the program starts. The child then leads a group whose id is its pid,
  // so kill(-pid) reaches the whole group.
  if (options.ownGroup) setup = [](gpointer) { setpgid(0, 0); };
  EXPECT_TRUE(g_spawn_async_with_fds(nullptr, argv.data(), environment.get(),
                                     G_SPAWN_DO_NOT_REAP_CHILD, setup, nullptr, &pid, -1, -1,
                                     errors, error.out()))
      << (error ? error->message : "");
  // The child has its own copy of the descriptor by now.
  if (errors >= 0) ::close(errors);
  return pid;
}

AppFixture::Finished AppFixture::runToEnd(const std::vector<std::string>& arguments) {
  // When the limit passes, timeout itself exits with 124, which becomes the status.
  std::vector<std::string> command = {"timeout", "20", TREVOLIN_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  GCharPtr out, err;
  int wait = 0;
  GErrorPtr error;
  Finished finished;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, out.out(),
                    err.out(), &wait, error.out())) {
    ADD_FAILURE() << error->message;
    return finished;
  }
  finished.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128;
  finished.out = out ? out.get() : "";
  finished.err = err ? err.get() : "";
  return finished;
}

int AppFixture::wait(GPid pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    // Non-blocking, so the deadline is still checked, yet a child that calls this process over the
    // session bus gets its answer.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  // Blocks only briefly after SIGKILL, and leaves no zombie behind.
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace trevolin::testing

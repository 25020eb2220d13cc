// The asset resolver on a real web folder with symbolic links pointing in and out of it:
// whatever the request, a served file lies inside the folder. The same text as a Range header
// gives a range inside the file or none.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fuzz.h"
#include "webhost/policies.h"

using namespace trevolin;
namespace fs = std::filesystem;

namespace {
const fs::path& webRoot() {
  static const fs::path root = [] {
    fs::path base =
        fs::temp_directory_path() / ("trevolin-assets-fuzz-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "web/sub");
    fs::create_directories(base / "outside");
    std::ofstream(base / "web/index.html") << "<p>";
    std::ofstream(base / "web/sub/app.js") << "1";
    std::ofstream(base / "web/%41.txt") << "a";
    std::ofstream(base / "outside/secret.txt") << "secret";
    fs::create_symlink(base / "outside", base / "web/out");
    fs::create_symlink(base / "outside/secret.txt", base / "web/secret.txt");
    fs::create_symlink("sub/app.js", base / "web/inside.js");
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() /
                     ("trevolin-assets-fuzz-" + std::to_string(getpid())));
    });
    return fs::canonical(base / "web");
  }();
  return root;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = webRoot();
  std::string url = "app://local/" + std::string(asText(data, size));
  auto registry = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  auto result = webhost::resolveAsset(root.string(), url, registry);
  if (auto* file = std::get_if<webhost::AssetFile>(&result)) {
    std::error_code error;
    fs::path real = fs::canonical(file->path, error);
    if (!error) {
      std::string inside = root.string() + "/";
      FUZZ_CHECK(real.string().rfind(inside, 0) == 0);
    }
  }
  for (uint64_t fileSize : {uint64_t{0}, uint64_t{1}, uint64_t{17000}, UINT64_MAX}) {
    auto range = webhost::decideByteRange(asText(data, size), fileSize);
    if (range.kind == webhost::ByteRangeDecision::Kind::part) {
      FUZZ_CHECK(range.first <= range.last && range.last < fileSize);
    }
  }
  return 0;
}

// The user-defaults file as found on disk: whatever it holds, the store opens, reads the
// preferences as a record or nothing, and a value set afterwards reads back.
#include <unistd.h>

#include <fstream>

#include "common/json.h"
#include "fuzz.h"
#include "state/json_file_store.h"
#include "state/preferences.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string kPath =
      "/tmp/trevolin-defaults-fuzz-" + std::to_string(getpid()) + ".json";
  std::ofstream(kPath, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  JsonFileStore store(kPath);
  decodePreferences(store.value(kPreferencesKey));
  Json value{{"theme", "dark"}, {"language", "uk"}};
  if (store.setValue("fuzz", value)) {
    FUZZ_CHECK(store.value("fuzz") == value);
    FUZZ_CHECK(JsonFileStore(kPath).value("fuzz") == value);
  }
  std::remove(kPath.c_str());
  return 0;
}

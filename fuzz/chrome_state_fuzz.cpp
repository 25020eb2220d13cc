// Chrome-state acceptance: a state the intake accepts is valid and survives being written out
// and accepted again unchanged.
#include "common/json.h"
#include "fuzz.h"
#include "state/chrome_state.h"
#include "support.h"

using namespace trevolin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = json::parseUntrusted(asText(data, size));
  if (!value) return 0;
  auto state = NativeChromeState::fromMessage(*value);
  if (!state) return 0;
  FUZZ_CHECK(state->isValid());
  auto again = NativeChromeState::fromMessage(trevolin::testing::toJson(*state));
  FUZZ_CHECK(again && *again == *state);
  return 0;
}

// A stand-in for trevolin-encoder that misbehaves as TREVOLIN_STANDIN says: "crash-at-frame N"
// (dies reading frame N), "stall-at-frame N" (stops reading there), "stall-on-finish",
// "stall-on-start", "crash-on-start", "keep-shared" (reads on, but never lets a shared frame
// go). Otherwise it speaks as the real one, without encoding.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/encoder_wire.h"

using namespace trevolin::media;

namespace {

[[noreturn]] void stall() {
  for (;;) pause();
}

}  // namespace

int main() {
  const char* mode = std::getenv("TREVOLIN_STANDIN");
  const std::string what = mode ? mode : "";
  const auto space = what.find(' ');
  const std::string verb = what.substr(0, space);
  const uint64_t at = space == std::string::npos ? 0 : std::stoull(what.substr(space + 1));
  for (;;) {
    wire::Io io{};
    int shared = -1;
    auto header = wire::receive(3, wire::Clock::time_point::max(), io, &shared);
    if (!header) return 0;
    std::vector<uint8_t> payload(header->length);
    if (wire::readPayload(3, payload, wire::Clock::time_point::max()) != wire::Io::done) return 0;
    auto say = [&](wire::Kind kind) {
      wire::send(3, {kind, header->exportNumber, 0, 0}, {}, wire::Clock::time_point::max());
    };
    switch (header->kind) {
      case wire::Kind::start: {
        // The file, as the real one makes it: what a failure leaves must be removed.
        const std::string path(payload.begin() + sizeof(wire::StartSettings), payload.end());
        std::fclose(std::fopen(path.c_str(), "w"));
        if (verb == "stall-on-start") stall();
        if (verb == "crash-on-start") std::abort();
        say(wire::Kind::started);
        break;
      }
      case wire::Kind::frame:
      case wire::Kind::shared:
        if (verb == "crash-at-frame" && header->index == at) std::abort();
        if (verb == "stall-at-frame" && header->index == at) stall();
        if (shared < 0 || verb == "keep-shared") break;  // kept open: never let go
        ::close(shared);
        wire::send(3, {wire::Kind::taken, header->exportNumber, header->index, 0}, {},
                   wire::Clock::time_point::max());
        break;
      case wire::Kind::finish:
        if (verb == "stall-on-finish") stall();
        say(wire::Kind::finished);
        break;
      default:
        break;
    }
  }
}

// The navigation and link policies: no frame but the main one or a new window sends a link
// outside unless the user acted, only HTTPS and Telegram links leave, a plugin link is exactly
// the trevolin:// or site form of its id, and a return link is one by its parsed scheme and host
// (a Telegram return never with a user).
#include "account/accounts.h"
#include "account/code_exchange.h"
#include "build_config.h"
#include "common/url.h"
#include "fuzz.h"
#include "webhost/policies.h"

using namespace trevolin;

namespace {
constexpr std::string_view kSite = "https://trevolin.app";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  webhost::NavigationRequest request;
  request.target = static_cast<webhost::NavigationTarget>(data[0] % 4);
  request.userGesture = data[0] & 4;
  std::string_view text = asText(data + 1, size - 1);
  if (!(data[0] & 8)) request.url = std::string(text);

  // A sub-frame never sends a link outside, a frame the web view cannot place only on the
  // user's gesture; the main frame and new windows hand theirs to the link rule.
  auto decision = webhost::decideNavigation(request);
  if (decision.openOutside) {
    FUZZ_CHECK(request.target != webhost::NavigationTarget::subFrame);
    FUZZ_CHECK(request.target != webhost::NavigationTarget::unknownFrame || request.userGesture);
    FUZZ_CHECK(!decision.allow);
  }
  if (webhost::isAllowedExternalLink(text)) {
    auto url = parseUrl(text, UrlGrammar::webKit);
    FUZZ_CHECK(url);
    bool telegram = url->scheme == "tg" &&
                    (url->host == "resolve" || url->host == "login" || url->host == "oauth");
    FUZZ_CHECK(url->scheme == "https" || telegram);
  }
  if (auto id = webhost::parsePluginLink(text, kSite)) {
    FUZZ_CHECK(!id->empty());
    FUZZ_CHECK(text == "trevolin://plugins/" + *id ||
               text == std::string(kSite) + "/plugins/" + *id);
  }
  auto link = parseUrl(text);
  switch (account::classifyReturnLink(text)) {
    case account::ReturnLink::signIn:
      FUZZ_CHECK(link && link->scheme == "trevolin" && link->host == "auth");
      break;
    case account::ReturnLink::telegram:
      FUZZ_CHECK(link && !link->user && !link->password);
      FUZZ_CHECK((link->scheme == "trevolin" && link->host == "telegram-login") ||
                 (link->scheme == "https" && link->host == build::kTelegramReturnHost &&
                  link->path == "/tglogin"));
      break;
    case account::ReturnLink::none:
      // A link that carries a sign-in code is always taken as a sign-in return.
      FUZZ_CHECK(!account::parseAuthLink(text));
      break;
  }
  return 0;
}

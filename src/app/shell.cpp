#include "app/shell.h"

#include "account/accounts.h"
#include "account/http_module.h"
#include "account/session_store.h"
#include "build_config.h"
#include "media/encoder_process.h"
#include "media/files.h"
#include "media/gio_copy.h"
#include "sheets/sheets.h"
#include "webhost/page_host.h"

namespace trevolin {

Shell::Shell(ShellOptions options)
    : options_(std::move(options)),
      app_([this](TrevolinApp& app) { return compose(app); }, options_.applicationID.c_str(),
           options_.paths) {}

TrevolinApp::Composition Shell::compose(TrevolinApp& app) {
  defaults_ = std::make_unique<JsonFileStore>(JsonFileStore::defaultPath());
  NativeController::Services services{app.mainQueue(), *defaults_, build::kSiteOrigin};
  services.lost = [&app](const std::string& what) { app.reportLost(what); };
  services.limits = options_.limits;
  if (!g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, kLogDomain)) {
    services.trace = [](std::string_view line) {
      g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%.*s", static_cast<int>(line.size()), line.data());
    };
  }
  auto controller = NativeController::create(std::move(services));
  // The page itself is built by the app as it starts, and handed to its host.
  webhost::Services web;
  web.openURL = [opener = options_.opener](const std::string& url) {
    if (opener) {
      opener(url);
      return;
    }
    g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, nullptr, nullptr);
  };
  web.backgroundTasks = &app;
  auto pages = webhost::install(*controller, std::move(web));
  sheets::install(*controller);

  saveDialog_ = std::make_unique<SystemSaveDialog>(
      [&app] { return app.window(); },
      [&app] { return app.controller() ? app.controller()->preferences().language : ""; });
  media::Services media;
  // Files on their way live in a folder of this run's own, which goes with the run (and is
  // swept by the next one if this one dies).
  std::string scratchParent = std::string(g_get_user_cache_dir()) + "/trevolin/scratch";
  if (auto scratch = media::ScratchFolder::create(scratchParent)) {
    scratch_ = std::move(*scratch);
    media.temporaryDirectory = scratch_->path();
  } else {
    g_warning("No folder for exports in %s (%s); using %s", scratchParent.c_str(),
              scratch.error().message.c_str(), g_get_tmp_dir());
    media.temporaryDirectory = g_get_tmp_dir();
  }
  media.saveDialog = saveDialog_.get();
  auto copies = std::make_shared<media::RemoteCopies>();
  media.copyToURI = [copies](const std::string& file, const std::string& uri) {
    return copies->copy(file, uri);
  };
  media.endCopies = [copies] { copies->shutdown(); };
  media::EncoderProgram program{.path = options_.paths.encoder};
  program.later = [weak = std::weak_ptr(controller)](std::chrono::milliseconds delay,
                                                     std::function<void()> task) {
    if (auto c = weak.lock()) c->worker().postDelayed(delay, std::move(task));
  };
  auto encoder = std::make_shared<media::EncoderProcess>(std::move(program));
  media.startEncoder = [encoder, directory = media.temporaryDirectory](
                           const std::string& id, int64_t width, int64_t height, int64_t fps) {
    return encoder->startExport(id, width, height, fps, directory);
  };
  media::install(*controller, std::move(media));

  // A developer may trust one more CA (a local backend), given on the command line only, never
  // picked up from the environment; the system store is always used.
  std::string extraCA = options_.backendCA.empty() ? app.backendCA() : options_.backendCA;
  account::Services backend{
      std::make_shared<account::ModuleHttpClient>(options_.paths.httpModule, extraCA),
      std::make_shared<account::SessionStore>()};
  account::SignInSettings signIn;
  signIn.attemptLimit = options_.signInLimit;
  signIn.makeWindow = [&app, browser = options_.browser](const std::string& url) {
    return std::make_shared<SignInWindow>(url, app.window(), browser,
                                          app.controller()->preferences().language);
  };
  account::install(*controller, std::move(backend), std::move(signIn));

  // Every operation of the bridge's table has its handler, or the app does not start.
  for (const std::string& gap : controller->operationGaps()) {
    g_error("The bridge's table and its handlers differ: %s", gap.c_str());
  }
  return {controller, pages};
}

}  // namespace trevolin

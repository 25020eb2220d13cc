#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/events.h"
#include "bridge/native_error.h"
#include "bridge/operation.h"
#include "bridge/view_port.h"
#include "bridge/web_page.h"
#include "common/json.h"
#include "common/main_queue.h"
#include "common/observable.h"
#include "common/serial_queue.h"
#include "state/chrome_state.h"
#include "state/key_value_store.h"
#include "state/preferences.h"
#include "state/sheet_request.h"

namespace trevolin {

namespace testing {
struct ControllerInside;
}

// A script message as the web view hands it over: where it came from, and its body as the
// JSON text of the value the page posted.
struct ScriptMessage {
  bool mainFrame = false;
  std::string originProtocol;
  std::string originHost;
  std::string body;
};

// A request whose bytes come beside it (a frame's pixels from the web process's extension):
// where it came from, its fields as the web host read them, and the bytes, none when they were
// refused on arrival. `done` runs once on the main thread when the request is done with
// (answered, refused or dropped), so that the sender may send the next; not when the app quits.
struct BytesMessage {
  bool mainFrame = false;
  std::string originProtocol;
  std::string originHost;
  Json body;
  std::shared_ptr<const AttachedBytes> bytes;
  std::function<void()> done;
};

// The one line of script that raises event `name` with the given detail JSON text.
std::string eventScript(std::string_view name, std::string_view detailJson);

// A request's "id" when it is one a sheet or preferences request may carry (1 to 128
// user-perceived characters); nothing otherwise, and the request is dropped unanswered.
std::optional<std::string> usableRequestId(const Json& body);

// The owner of the native sheets (`sheets::Sheets`), as the bridge asks it (main thread): the
// open sheet it keeps, which the views draw and which holds the chrome's events back while it is
// up, and the end of it that a view asks for through the port.
class SheetOwner {
 public:
  virtual ~SheetOwner() = default;
  // Every change of it reaches the views as a publish.
  virtual Observable<std::optional<NativeSheetRequest>>& openSheet() = 0;
  virtual void cancelSheet(NativeController& controller, std::string id) = 0;
  virtual void finishSheet(NativeController& controller, const NativeSheetResult& result,
                           std::string id) = 0;
  // The page's web content went: the open sheet goes unanswered, as nobody is left to answer.
  virtual void dropSheet() = 0;
};

// The host of the web page (`webhost::PageHost`), as the bridge asks it (main thread): the page
// the bridge speaks to, whether its document has loaded, whether its web content is being
// replaced (the page's messages are dropped meanwhile), and the plugin links it keeps for the
// page.
class PageOwner {
 public:
  virtual ~PageOwner() = default;
  virtual const std::shared_ptr<WebPage>& page() const = 0;
  virtual bool ready() const = 0;
  virtual bool replacingContent() const = 0;
  // Takes a link the app was opened with when it is a plugin link; false for any other.
  virtual bool takePluginLink(const std::string& url) = 0;
};

// The import of a file the user picked while the chrome showed `scopeID` (any thread).
using ImportDocument =
    std::function<void(NativeController&, std::string path, std::string scopeID)>;

// Owns the state of the bridge and the chrome for the life of the process and is the native end
// of the bridge: takes the page's messages, answers them and raises events in the page.
// Subsystems (the page host, accounts, media, sheets) keep their own state and register their
// operations here, and what they serve of the bridge and the views' port.
class NativeController : public ViewPort, public std::enable_shared_from_this<NativeController> {
 public:
  // Time limits and bounds on what the page can make the shell hold or do. Tests shorten
  // them; the app uses the defaults.
  struct Limits {
    std::chrono::milliseconds flushTimeout{10000};
    // A web process that dies this soon after a reload counts as crashing in a loop: the next
    // reload waits, twice as long each time, up to `longestReloadDelay`.
    std::chrono::milliseconds crashLoopWindow{10000};
    std::chrono::milliseconds firstReloadDelay{1000};
    std::chrono::milliseconds longestReloadDelay{60000};
    // A page message longer than this is dropped unread: the largest request ("saveFile", whose
    // Base64 text is refused from 180,000,000 characters on) fits with room for its other fields.
    std::size_t maxMessageBytes = 181'000'000;
    // The most values a page message may hold; every valid request holds far fewer.
    std::size_t maxMessageNodes = 100'000;
    // What the messages waiting for the worker may cost together (their text plus
    // kBacklogBytesPerNode for each value); a request beyond it is refused as busy.
    std::size_t maxBacklogBytes = 400'000'000;
    // The most messages that may wait for the worker at once, however small: they run one at
    // a time, so thousands of quick requests would hold a sign-in or a save up for minutes
    // (at the ~22 a second a backend answers, these drain in about six seconds). Beyond it a
    // request is refused as busy, as beyond the bytes.
    std::size_t maxBacklogMessages = 128;
    // A message from this length on that asks for a worker operation is read on the worker.
    std::size_t readOnWorkerFrom = 64 * 1024;
    // The most requests with bytes beside them (frames of pixels) that may wait for the worker
    // at once: each holds a frame's memory, mapped from the web process, until it is done.
    std::size_t maxBytesMessages = 8;
    // Links "openExternal" hands to the desktop: this many at once, then one more each
    // interval (a link the user taps now and then always goes). Each starts a browser or
    // Telegram, so a page that asks for more is refused rather than let flood the desktop.
    std::size_t externalLinkBurst = 5;
    std::chrono::milliseconds externalLinkInterval{1000};
  };
  // What a parsed value costs in memory, roughly, for the worker's backlog.
  static constexpr std::size_t kBacklogBytesPerNode = 128;

  struct Services {
    MainQueue& main;
    KeyValueStore& defaults;
    std::string siteOrigin;
    Limits limits = {};
    // Told what crosses the bridge, for a developer's log: operation and event names and the
    // kind of an incoming link, never a field's value. None: nothing is logged.
    std::function<void(std::string_view)> trace = {};
    // Told, on any thread, of the user's work that is lost while the app quits, when no window
    // is left to say it (a chosen save that failed, a page that could not save).
    std::function<void(const std::string&)> lost = {};
  };

  static std::shared_ptr<NativeController> create(Services services);
  ~NativeController() override;

  // Installs the handler of a worker operation of the bridge's table (`bridge/operations.h`).
  // Done while the app is put together, before the first message; a later registration
  // replaces an earlier one. A name the table does not give the worker is refused and
  // reported by operationGaps().
  bool registerOperation(std::string_view name, WorkerOperation operation);
  static bool isWorkerOperation(std::string_view name);
  // What keeps the table and the handlers apart: rows without a handler and refused
  // registrations. The app does not start unless it is empty.
  std::vector<std::string> operationGaps() const;
  // Installs the handler of an intake operation of the bridge's table (main thread, in the
  // order of the page's messages); a name the table does not give the intake, or one already
  // taken, is refused and reported by operationGaps().
  void addIntake(std::string_view name, IntakeOperation operation);
  // Adds a subsystem that follows the page's load, the web content's death and incoming links.
  void addSubsystem(std::shared_ptr<Subsystem> subsystem);
  // What serves the views' port: the sheets' owner, which ends the open sheet, and the import.
  // Without them no sheet is ever open and a picked file goes nowhere.
  void registerSheets(std::shared_ptr<SheetOwner> owner);
  void registerImport(ImportDocument import);
  // The page's host, whose page the bridge speaks to. Without it there is no page: events go
  // nowhere and the page is never ready.
  void registerPage(std::shared_ptr<PageOwner> owner);

  // Runs `task` on the main queue, or on the worker, if the controller still exists then.
  void onMain(std::function<void(NativeController&)> task);
  // The same, if `owner` (a view) also still exists then: `task(NativeController&, Owner&)`.
  template <typename Owner, typename Task>
  void onMain(std::weak_ptr<Owner> owner, Task task) {
    onMain([owner = std::move(owner), task = std::move(task)](NativeController& controller) {
      if (auto held = owner.lock()) task(controller, *held);
    });
  }
  void onWorker(std::function<void(NativeController&)> task);
  // The same for work the user confirmed (a save to the place they chose): shutdown() does not
  // drop it, and quitting waits for it.
  void onWorkerKept(std::function<void(NativeController&)> task);
  // `task` as a closure that holds the controller weakly and does nothing once it is gone (for
  // delayed items and callbacks).
  std::function<void()> weakly(std::function<void(NativeController&)> task);

  // Page to native (main thread).
  void handleMessage(ScriptMessage message);
  void handleBytesMessage(BytesMessage message);
  // Runs the intake's work for a message on the main queue, behind that of earlier messages.
  void inIntakeOrder(std::function<void(NativeController&)> task);
  // Dispatches one worker-queue operation and answers it (runs on `worker`).
  void performOperation(const Json& body, const AttachedBytes* bytes = nullptr);

  // Native to page (any thread).
  void emit(std::string_view name, Json detail);
  void replySuccess(const std::string& id, const std::string& operation,
                    Json fields = Json::object());
  void replyFailure(const std::string& id, const std::string& operation, const std::string& message,
                    std::optional<bool> transportError = std::nullopt);

  // Chrome state and preferences (main thread).
  void applyChrome(NativeChromeState state);
  void setPreferences(NativePreferences preferences, const std::string& id);
  // The interface style to the page: all of it for a page just taken, and afterwards only when
  // the preferences change it. The one place the colour scheme is set (libadwaita reloads its
  // style sheets for each new scheme).
  void applyPreferences();

  // The open sheet's end, by its owner (main thread). Ids are copies: views pass the active
  // sheet's own id, which ending the sheet destroys.
  void cancelSheet(std::string id) override;
  void finishSheet(const NativeSheetResult& result, std::string id) override;

  // A picked file to import, by the subsystem that imports (any thread).
  void importDocument(std::string path, std::string scopeID) override;

  // Events raised by the chrome. sendChromeAction may be called from any thread, the others
  // on the main thread.
  void sendChromeAction(const std::string& action) override;
  void sendContentAction(const std::string& buttonID, const std::string& scopeID) override;
  void sendCommunitySearch(const std::string& text, const std::string& scopeID) override;

  // The views' port (main thread).
  ViewState viewState() const override { return {*chrome_, *preferences_, activeSheet()}; }
  [[nodiscard]] Subscription watchViews(std::function<void(const ViewState&)> draw) override;
  bool runInPage(const std::string& script, std::function<void(bool)> done) override;
  void later(std::function<void(ViewPort&)> task) override;
  using ViewPort::later;
  void sendNativeActive();

  // The page host's word on the page's life. Main thread: the page's document loaded (each
  // subsystem follows), or its web content died (what the page had published, the chrome state
  // and the open sheet, goes back to the start in one publish). Worker, after every operation
  // queued before it: each subsystem follows the death.
  void tellPageLoaded();
  void resetPageState();
  void tellContentLost();

  // Links the app is opened with (any thread): plugin links to the page's host, the rest to the
  // subsystems.
  void handleIncomingLink(const std::string& url);

  // The app is quitting, after the page's save request (main thread): no message is taken any
  // more, work that waits for the worker is dropped, and the subsystems end what is in flight,
  // so that quitting never waits for a slow request.
  void shutdown();
  // Whether shutdown() has begun (any thread).
  bool isShuttingDown() const { return shutDown_; }
  // Says what the user loses while the app quits (any thread): see Services::lost.
  void reportLost(const std::string& what) const;

  MainQueue& mainQueue() const override { return services_.main; }
  KeyValueStore& defaults() const { return services_.defaults; }
  const Limits& limits() const { return services_.limits; }
  const std::string& siteOrigin() const { return services_.siteOrigin; }
  // Tells the developer's log, when there is one (see Services::trace).
  void trace(std::string_view first, std::string_view second = {}) const;

  // What the app and the subsystems read (main thread; `worker()` from any thread).
  const NativeChromeState& chrome() const { return *chrome_; }
  // The open sheet, as its owner keeps it (none without one).
  const std::optional<NativeSheetRequest>& activeSheet() const;
  const NativePreferences& preferences() const { return *preferences_; }
  // The page the bridge speaks to: its host's (none without one).
  const std::shared_ptr<WebPage>& web() const;
  SerialQueue& worker() { return worker_; }
  // Whether the page's document has loaded (and its web process has not died since).
  bool ready() const { return pages_ && pages_->ready(); }

 private:
  explicit NativeController(Services services);
  void evaluateEvent(std::string_view name, const std::string& json);
  // Whether the page's web content is being replaced: its messages are dropped meanwhile.
  bool replacingContent() const { return pages_ && pages_->replacingContent(); }
  void registerIntake();
  // Hands a long message that asks for a worker operation to the worker unread (taking its
  // text); false, leaving it, when it is anything else.
  bool handOverUnread(std::string& text);
  // Answers a message over the byte bound, unread, when the page waits for its reply.
  void refuseOversized(std::string_view text);
  // Whether a message of `cost` may wait for the worker; counts it in when it may.
  bool joinBacklog(std::size_t cost);
  void leaveBacklog(std::size_t cost);
  // A change of what the views draw: published now, or at the end of the batch it is part of.
  void viewsChanged();
  // Changes made while one lives reach the views as one publish.
  class ViewBatch {
   public:
    explicit ViewBatch(NativeController& controller);
    ~ViewBatch();
    ViewBatch(const ViewBatch&) = delete;
    ViewBatch& operator=(const ViewBatch&) = delete;

   private:
    NativeController& controller_;
  };

  Services services_;
  // The operations of the bridge's table: the intake's (main thread) and the worker's.
  std::unordered_map<std::string_view, IntakeOperation> intake_;
  std::unordered_map<std::string_view, WorkerOperation> operations_;
  std::vector<std::string> refused_;
  std::vector<std::shared_ptr<Subsystem>> subsystems_;
  // What the messages handed to the worker and not yet done cost (main thread adds, worker
  // subtracts).
  std::atomic<std::size_t> backlogBytes_{0};
  std::atomic<std::size_t> backlogMessages_{0};
  // Requests with bytes beside them handed to the worker and not yet done.
  std::atomic<std::size_t> bytesMessages_{0};
  std::atomic<bool> shutDown_{false};
  // The intake's work posted to the main queue and not run yet (any thread posts, the main
  // thread runs).
  std::atomic<int> intakeQueued_{0};
  // The views' publishes (main thread): their count, the open batches, a change held back.
  Observable<uint64_t> viewPublishes_{0};
  int viewBatches_ = 0;
  bool viewsChangedInBatch_ = false;
  std::vector<Subscription> viewSources_;
  std::optional<InterfaceStyle> appliedStyle_;  // the page's, once one was applied

  friend struct testing::ControllerInside;

  // The fields, in construction order. Main thread only, but for `worker_` itself.
  Observable<NativeChromeState> chrome_;
  std::shared_ptr<SheetOwner> sheets_;
  Subscription sheetSource_;  // the owner's open sheet, published to the views
  ImportDocument import_;
  std::shared_ptr<PageOwner> pages_;
  Observable<NativePreferences> preferences_;
  SerialQueue worker_;
};

}  // namespace trevolin

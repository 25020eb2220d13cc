// The app as a screen reader or an automation tool meets it: its accessibility tree over AT-SPI,
// read from this process while the app runs in its own (a client in the app's own process would
// wait on itself).
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "chrome/chrome_layout.h"
#include "common/gobject_ptr.h"
#include "input/real_input.h"
#include "webhost/app_fixture.h"

namespace trevolin {
namespace {

using namespace std::chrono_literals;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Accessible = std::unique_ptr<AtspiAccessible, Unref>;

// One node as a reader announces it.
struct Node {
  Accessible accessible;
  AtspiRole role = ATSPI_ROLE_INVALID;
  std::string name;
  std::string description;
  bool selected = false;
  bool focused = false;
  int depth = 0;  // below the app's node, as `collect` found it
};

Node read(AtspiAccessible* accessible) {
  Node node;
  node.accessible.reset(static_cast<AtspiAccessible*>(g_object_ref(accessible)));
  node.role = atspi_accessible_get_role(accessible, nullptr);
  if (gchar* name = atspi_accessible_get_name(accessible, nullptr)) {
    node.name = name;
    g_free(name);
  }
  if (gchar* description = atspi_accessible_get_description(accessible, nullptr)) {
    node.description = description;
    g_free(description);
  }
  if (AtspiStateSet* states = atspi_accessible_get_state_set(accessible)) {
    node.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
    node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
  }
  return node;
}

// GTK presents only what is drawn (a hidden widget or a HIDDEN state leaves the tree) and marks
// only windows SHOWING, so presence in the tree is what counts here.

// How far `collect` goes: the native part only, or into the page's documents too.
enum class Reach { chrome, page };

// The tree under `root`, depth first. With Reach::chrome the page's own tree (WebKit's, from the
// web process) is left out: it is the page's to label.
void collect(AtspiAccessible* root, std::vector<Node>& nodes, Reach reach = Reach::chrome,
             int depth = 0) {
  if (depth > 40 || nodes.size() > 4000) return;
  int count = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(root, i, nullptr);
    if (!child) continue;
    Node node = read(child);
    node.depth = depth;
    g_object_unref(child);
    bool page = node.role == ATSPI_ROLE_DOCUMENT_WEB || node.role == ATSPI_ROLE_DOCUMENT_FRAME;
    AtspiAccessible* raw = node.accessible.get();
    nodes.push_back(std::move(node));
    if (!page || reach == Reach::page) collect(raw, nodes, reach, depth + 1);
  }
}

// A tree another process serves inside the app's: the nodes of the app from its window down to
// the one that holds it (the web view's), and that process's nodes, its root first.
struct HostedTree {
  std::vector<Node> hosts;
  std::vector<Node> nodes;
};

// The trees of other processes under `root`, which the process `app` serves.
void collectHosted(AtspiAccessible* root, guint app, std::vector<Node>& hosts,
                   std::vector<HostedTree>& found, int depth = 0) {
  if (depth > 40 || found.size() > 10) return;
  int count = atspi_accessible_get_child_count(root, nullptr);
  for (int i = 0; i < count; ++i) {
    Accessible child(atspi_accessible_get_child_at_index(root, i, nullptr));
    if (!child) continue;
    Node node = read(child.get());
    if (atspi_accessible_get_process_id(child.get(), nullptr) != app) {
      HostedTree tree;
      for (const Node& host : hosts) tree.hosts.push_back(read(host.accessible.get()));
      tree.nodes.push_back(std::move(node));
      collect(child.get(), tree.nodes, Reach::page);
      found.push_back(std::move(tree));
      continue;
    }
    hosts.push_back(std::move(node));
    collectHosted(child.get(), app, hosts, found, depth + 1);
    hosts.pop_back();
  }
}

// The tree as a failure shows it: a line per node.
std::string describe(const std::vector<Node>& nodes) {
  std::string text;
  for (const Node& node : nodes) {
    gchar* role = atspi_role_get_name(node.role);
    text += std::string(2 * node.depth, ' ') + (role ? role : "?") + " \"" + node.name + "\"" +
            (node.description.empty() ? "" : " (" + node.description + ")") +
            (node.selected ? " selected" : "") + (node.focused ? " focused" : "") + "\n";
    g_free(role);
  }
  return text;
}
std::string describe(const std::vector<HostedTree>& trees) {
  std::string text;
  for (const HostedTree& tree : trees) {
    text += "held by:\n" + describe(tree.hosts) + "holding:\n" + describe(tree.nodes);
  }
  return text.empty() ? "no tree of another process under the app's\n" : text;
}

bool holds(const std::vector<Node>& nodes, AtspiRole role, const std::string& name) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [&](const Node& n) { return n.role == role && n.name == name; });
}

// Whether the page's own tree can reach a screen reader through the window. WebKitGTK puts the
// web process's tree under its view through GTK's AT-SPI socket, which GTK has from 4.14 on;
// with an older GTK the view is a bare node whatever the page holds (a bare WebKitGTK window
// shows the same), so only the native chrome can be read.
std::optional<std::string> pageTreeUnreachable() {
  if (gtk_get_major_version() > 4 || gtk_get_minor_version() >= 14) return std::nullopt;
  return "GTK " + std::to_string(gtk_get_major_version()) + "." +
         std::to_string(gtk_get_minor_version()) +
         " cannot host the web process's accessible tree under the web view (GTK's AT-SPI "
         "socket came in 4.14): this stack does not expose the page to screen readers";
}

// What a reader finds of the sample page (web/index.html, in its Russian texts from
// web/texts.js) on a tab of the home screen.
struct PageScreen {
  std::size_t tab;  // in chrome::kTabs
  std::vector<std::pair<AtspiRole, std::string>> nodes;
};
const PageScreen kPageScreens[] = {
    {0, {{ATSPI_ROLE_HEADING, "Trevolin"}, {ATSPI_ROLE_HEADING, "Ваши анимации"}}},
    {3,
     {{ATSPI_ROLE_HEADING, "Оформление"},
      {ATSPI_ROLE_HEADING, "Профиль автора"},
      {ATSPI_ROLE_PUSH_BUTTON, "Изменить профиль"},
      {ATSPI_ROLE_PUSH_BUTTON, "Войти через Telegram"},
      {ATSPI_ROLE_ENTRY, "Адрес сервера"}}},
};

class AccessibilityTest : public testing::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    ASSERT_GE(atspi_init(), 0);
  }
  void TearDown() override {
    if (pid_) {
      kill(pid_, SIGTERM);  // quits as the window's close would: the page saves first
      EXPECT_EQ(wait(pid_, 20s), 0);
    }
    AppFixture::TearDown();
  }

  // The app's node on the desktop, found by its process.
  Accessible application() {
    Accessible desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    // The list of apps, asked afresh: an app that joined while this was starting may have
    // announced itself before this listened. Nothing is cached for the desktop or any app that
    // sets no mask of its own, so every read goes to the bus. (Clearing the cache instead walks
    // the cached children of every app the tests started, recursively and with no guard against
    // a loop in them: under the sanitizer's stack it overflowed once in a few parallel runs.)
    atspi_accessible_set_cache_mask(desktop.get(), ATSPI_CACHE_NONE);
    int count = atspi_accessible_get_child_count(desktop.get(), nullptr);
    for (int i = 0; i < count; ++i) {
      Accessible app(atspi_accessible_get_child_at_index(desktop.get(), i, nullptr));
      if (app && atspi_accessible_get_process_id(app.get(), nullptr) == guint(pid_)) {
        // Read every time: nothing cached may stand in for the app's present state.
        atspi_accessible_set_cache_mask(app.get(), ATSPI_CACHE_NONE);
        return app;
      }
    }
    return nullptr;
  }
  std::vector<Node> tree() {
    std::vector<Node> nodes;
    if (Accessible app = application()) collect(app.get(), nodes);
    return nodes;
  }
  // The tree once `done` holds of it (polled; the app answers from its own process).
  std::vector<Node> treeWhen(const std::function<bool(const std::vector<Node>&)>& done) {
    std::vector<Node> nodes;
    runUntil(
        [&] {
          nodes = tree();
          if (done(nodes)) return true;
          std::this_thread::sleep_for(100ms);
          return false;
        },
        30s);
    return nodes;
  }
  // The trees other processes serve inside the app's (the page's, under the web view), once
  // `done` holds of them (polled).
  std::vector<HostedTree> hostedWhen(
      const std::function<bool(const std::vector<HostedTree>&)>& done) {
    std::vector<HostedTree> trees;
    runUntil(
        [&] {
          trees.clear();
          std::vector<Node> hosts;
          if (Accessible app = application()) collectHosted(app.get(), guint(pid_), hosts, trees);
          if (done(trees)) return true;
          std::this_thread::sleep_for(100ms);
          return false;
        },
        30s);
    return trees;
  }
  static std::vector<const Node*> tabs(const std::vector<Node>& nodes) {
    std::vector<const Node*> found;
    for (const Node& node : nodes) {
      if (node.role == ATSPI_ROLE_PAGE_TAB) found.push_back(&node);
    }
    return found;
  }
  static std::optional<std::string> selectedTab(const std::vector<Node>& nodes) {
    for (const Node* tab : tabs(nodes)) {
      if (tab->selected) return tab->name;
    }
    return std::nullopt;
  }
  // Presses the tab named `name` the way a reader's "activate" does.
  static void pressTab(const std::vector<Node>& nodes, const std::string& name) {
    const Node* tab = nullptr;
    for (const Node* candidate : tabs(nodes)) {
      if (candidate->name == name) tab = candidate;
    }
    ASSERT_NE(tab, nullptr) << describe(nodes);
    AtspiAction* action = atspi_accessible_get_action_iface(tab->accessible.get());
    ASSERT_NE(action, nullptr);
    GError* error = nullptr;
    EXPECT_TRUE(atspi_action_do_action(action, 0, &error)) << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(action);
  }

  GPid pid_ = 0;
};

TEST_F(AccessibilityTest, TheChromeIsReadAndWorkedOverAtSpi) {
  // A Russian desktop: on its first start the page picks Russian and tells the shell.
  pid_ = spawn({"--gapplication-app-id=" + appID_, std::string("--web-root=") + TREVOLIN_WEB_ROOT},
               {.environment = {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}});
  ASSERT_GT(pid_, 0);
  const std::string home(chrome::kTabs[0].label), community(chrome::kTabs[2].label);

  // The tab list of a desktop-sized window, in the interface language the page chose, the page's
  // tab selected; the page's sign-in slot holds the native button.
  const std::string signIn(chrome::kAccountButton.label);
  std::vector<Node> nodes = treeWhen([&](const auto& n) {
    return selectedTab(n) == home && std::any_of(n.begin(), n.end(), [&](const Node& m) {
             return m.role == ATSPI_ROLE_PUSH_BUTTON && m.name.starts_with(signIn);
           });
  });
  ASSERT_EQ(selectedTab(nodes), home) << describe(nodes);
  std::vector<std::string> names;
  for (const Node* tab : tabs(nodes)) names.push_back(tab->name);
  std::vector<std::string> expected;
  for (const auto& tab : chrome::kTabs) expected.emplace_back(tab.label);
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(std::any_of(nodes.begin(), nodes.end(),
                          [](const Node& n) { return n.role == ATSPI_ROLE_PAGE_TAB_LIST; }));
  // Every control a user can reach says what it is, once (a button whose content also labels it
  // is read twice).
  EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(),
                          [&](const Node& n) {
                            return n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == signIn;
                          }),
            1)
      << describe(nodes);
  for (const Node& node : nodes) {
    bool control = node.role == ATSPI_ROLE_PUSH_BUTTON || node.role == ATSPI_ROLE_TOGGLE_BUTTON ||
                   node.role == ATSPI_ROLE_PAGE_TAB || node.role == ATSPI_ROLE_ENTRY ||
                   node.role == ATSPI_ROLE_CHECK_BOX || node.role == ATSPI_ROLE_RADIO_BUTTON;
    if (control) {
      EXPECT_FALSE(node.name.empty()) << describe(nodes);
    }
  }
  // An icon inside a named control is not read on its own, as an unnamed image after the name.
  std::vector<std::string> readIcons;  // the controls that hold one
  for (auto control = nodes.begin(); control != nodes.end(); ++control) {
    bool named = !control->name.empty() && (control->role == ATSPI_ROLE_PUSH_BUTTON ||
                                            control->role == ATSPI_ROLE_TOGGLE_BUTTON ||
                                            control->role == ATSPI_ROLE_PAGE_TAB);
    for (auto inner = control + 1; named && inner != nodes.end() && inner->depth > control->depth;
         ++inner) {
      if (inner->role == ATSPI_ROLE_IMAGE && inner->name.empty()) {
        readIcons.push_back(control->name);
      }
    }
  }
  EXPECT_EQ(readIcons, std::vector<std::string>{}) << describe(nodes);
  // Layout is not read: no node is announced by its class's name, and no container by the name
  // it has in the views; a description that repeats the name would be read twice.
  const std::regex typeName("(Gtk|Adw|Trevolin)[A-Z].*");
  const std::regex viewName("[a-z]+(-[a-z]+)+");
  std::vector<std::string> readLayout, readTwice;
  for (const Node& node : nodes) {
    bool layout = node.role == ATSPI_ROLE_FILLER || node.role == ATSPI_ROLE_PANEL ||
                  node.role == ATSPI_ROLE_SECTION || node.role == ATSPI_ROLE_UNKNOWN ||
                  node.role == ATSPI_ROLE_REDUNDANT_OBJECT;
    if (std::regex_match(node.name, typeName) ||
        (layout && std::regex_match(node.name, viewName))) {
      readLayout.push_back(node.name);
    }
    if (!node.name.empty() && node.description == node.name) readTwice.push_back(node.name);
  }
  EXPECT_EQ(readLayout, std::vector<std::string>{}) << describe(nodes);
  EXPECT_EQ(readTwice, std::vector<std::string>{}) << describe(nodes);
  // The editor's controls are not in the tree on the home screen.
  for (const auto& control : kChromeActions) {
    if (control.shownIn != Placement::projectHistory &&
        control.shownIn != Placement::projectPanels) {
      continue;
    }
    EXPECT_FALSE(std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) {
      return n.name == control.label;
    })) << control.label;
  }

  // Automation presses a tab the way a reader's "activate" does: the page follows, and the
  // chrome it publishes back moves the selection and brings the community's filter.
  ASSERT_NO_FATAL_FAILURE(pressTab(nodes, community));
  const std::string filter(chrome::kFilterMenu.label);
  nodes = treeWhen([&](const auto& n) {
    return selectedTab(n) == community &&
           std::any_of(n.begin(), n.end(), [&](const Node& m) { return m.name == filter; });
  });
  EXPECT_EQ(selectedTab(nodes), community) << describe(nodes);
  EXPECT_TRUE(
      std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return n.name == filter; }));
}

TEST_F(AccessibilityTest, ThePageIsReadThroughTheWindowUnderTheWebView) {
  if (auto reason = pageTreeUnreachable()) GTEST_SKIP() << *reason;
  pid_ = spawn({"--gapplication-app-id=" + appID_, std::string("--web-root=") + TREVOLIN_WEB_ROOT},
               {.environment = {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}});
  ASSERT_GT(pid_, 0);

  for (const PageScreen& screen : kPageScreens) {
    const std::string title(chrome::kTabs[screen.tab].label);
    SCOPED_TRACE(title);
    // Another tab is pressed as a reader's "activate" does.
    std::vector<Node> nodes = treeWhen([&](const auto& n) {
      return std::any_of(n.begin(), n.end(), [&](const Node& m) {
        return m.role == ATSPI_ROLE_PAGE_TAB && m.name == title;
      });
    });
    if (selectedTab(nodes) != title) {
      ASSERT_NO_FATAL_FAILURE(pressTab(nodes, title));
    }

    // The page's headings and controls, by role and name, in the one tree the web process
    // serves, held by the shell's window under the web view: nothing the chrome draws over the
    // page (bars, placed controls, the sheets' layer) takes it out of the window's tree.
    std::vector<HostedTree> trees = hostedWhen([&](const auto& found) {
      return found.size() == 1 &&
             std::all_of(screen.nodes.begin(), screen.nodes.end(), [&](const auto& node) {
               return holds(found.front().nodes, node.first, node.second);
             });
    });
    ASSERT_EQ(trees.size(), 1u) << describe(trees);
    const HostedTree& page = trees.front();
    ASSERT_FALSE(page.hosts.empty());
    EXPECT_EQ(page.hosts.front().role, ATSPI_ROLE_FRAME) << describe(trees);
    EXPECT_TRUE(holds(page.nodes, ATSPI_ROLE_DOCUMENT_WEB, "Trevolin")) << describe(trees);
    for (const auto& [role, name] : screen.nodes) {
      EXPECT_TRUE(holds(page.nodes, role, name)) << name << "\n" << describe(trees);
    }
  }
}

// Where the keyboard is, as a reader follows it: "page" while the web view or anything of the
// page's has it, a native control by its role and name, or "" when nothing of the app has it.
// The web view reads as "WebKitWebView" on GTK 4.8, and on later ones as an unnamed node that
// holds the page's tree (another process's) somewhere below it.
std::string keyboardOwner(const std::vector<Node>& nodes, guint app) {
  auto ofThePage = [app](const Node& node) {
    return node.role == ATSPI_ROLE_DOCUMENT_WEB ||
           atspi_accessible_get_process_id(node.accessible.get(), nullptr) != app;
  };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& node = nodes[i];
    if (!node.focused) continue;
    bool page = ofThePage(node) || node.name == "WebKitWebView";
    // What lies below it: the nodes after it that are deeper (`collect` goes depth first).
    for (std::size_t j = i + 1; !page && j < nodes.size() && nodes[j].depth > node.depth; ++j) {
      page = ofThePage(nodes[j]);
    }
    if (page) return "page";
    gchar* role = atspi_role_get_name(node.role);
    std::string owner = std::string(role ? role : "?") + " \"" + node.name + "\"";
    g_free(role);
    return owner;
  }
  return "";
}

// The keyboard alone gets in and out of the page: Tab past the page's last control goes on to the
// native control after it and Shift+Tab before its first to the one before it, where WebKit
// would keep the focus in the page (or drop it); F6 goes round the window's regions. Real keys
// (XTest), the focus as a reader gets it; on the sample page and on one with nothing to focus.
TEST_F(AccessibilityTest, TheKeyboardLeavesThePageAtItsEndsAndF6GoesRoundTheRegions) {
  testing::RealInput input;
  if (!input.keysAvailable()) GTEST_SKIP() << testing::RealInput::kWhyNoKeys;
  const struct {
    const char* name;
    bool focusable;  // whether the page has controls of its own
  } pages[] = {{"the sample's settings", true}, {"nothing to focus", false}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    std::filesystem::path root = TREVOLIN_WEB_ROOT;
    if (!page.focusable) {
      // The sample, all of it inert: the same chrome, no control of the page's.
      root = base_ / "inert-web";
      std::filesystem::copy(TREVOLIN_WEB_ROOT, root, std::filesystem::copy_options::recursive);
      GCharPtr html;
      ASSERT_TRUE(g_file_get_contents((root / "index.html").c_str(), html.out(), nullptr, nullptr));
      std::string text = std::regex_replace(html.get(), std::regex("<body"), "<body inert");
      ASSERT_TRUE(g_file_set_contents((root / "index.html").c_str(), text.c_str(), -1, nullptr));
    }
    pid_ = spawn({"--gapplication-app-id=" + appID_, "--web-root=" + root.string()},
                 {.environment = {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}});
    ASSERT_GT(pid_, 0);
    // The sample's settings screen has fields, lists and buttons; its home screen none.
    const std::string shown(chrome::kTabs[page.focusable ? 3 : 0].label);
    std::vector<Node> start = treeWhen([&](const auto& n) { return !tabs(n).empty(); });
    if (selectedTab(start) != shown) {
      ASSERT_NO_FATAL_FAILURE(pressTab(start, shown));
    }
    treeWhen([&](const auto& n) { return selectedTab(n) == shown; });
    ASSERT_TRUE(runUntil([&] { return input.focusWindowOf(pid_); }));
    std::vector<Node> read;  // the tree the owner was last read from
    auto owner = [&] {
      read.clear();
      if (Accessible app = application()) collect(app.get(), read, Reach::page);
      return keyboardOwner(read, guint(pid_));
    };
    // The owner once it has settled after a key (the app answers from its own process).
    auto after = [&](const std::string& key, std::vector<std::string> modifiers = {}) {
      input.tap(key, modifiers);
      std::string now = "?";
      runUntil(
          [&] {
            std::this_thread::sleep_for(200ms);
            std::string next = owner();
            return std::exchange(now, next) == next;
          },
          3s);
      return now;
    };

    // F6 goes round: the header, the page (and back to the header: the home screen of a wide
    // window has no bottom bar).
    std::vector<std::string> regions;
    for (int i = 0; i < 4; ++i) regions.push_back(after("F6"));
    std::string seen;
    for (const auto& r : regions) seen += "[" + r + "] ";
    ASSERT_NE(std::find(regions.begin(), regions.end(), "page"), regions.end()) << seen << "\n"
                                                                                << describe(read);
    EXPECT_EQ(std::find(regions.begin(), regions.end(), ""), regions.end()) << seen;
    while (owner() != "page") ASSERT_NE(after("F6"), "") << seen;

    // Tab to the page's end and out of it, never to nowhere; each key moves the keyboard, by
    // the page's own order while it is in the page.
    auto walk = [&](std::vector<std::string> modifiers, auto until, std::string& trail) {
      for (int i = 0; i < 60; ++i) {
        std::string next = after("Tab", modifiers);
        trail += "[" + next + "] ";
        if (next.empty() || until(next)) return next;
      }
      return std::string();
    };
    std::string forward;
    std::string out = walk({}, [](const std::string& o) { return o != "page"; }, forward);
    ASSERT_FALSE(out.empty()) << "Tab left the page for nowhere, or never: " << forward;
    // One key moves the keyboard one stop: Shift+Tab from there is back in the page, and from
    // before the page's first control Tab is too.
    EXPECT_EQ(after("Tab", {"Shift_L"}), "page") << "after " << out;
    std::string back;
    std::string before = walk({"Shift_L"}, [](const std::string& o) { return o != "page"; }, back);
    ASSERT_FALSE(before.empty()) << "Shift+Tab left the page for nowhere, or never: " << back;
    EXPECT_EQ(after("Tab"), "page") << "after " << before;
    EXPECT_NE(before, out) << forward << "/ " << back;
    if (page.focusable) {
      // The page's own controls were visited on the way (on a GTK that shows them, one by one).
      EXPECT_GT(std::count(forward.begin(), forward.end(), '['), 2) << forward;
    }

    kill(pid_, SIGTERM);
    EXPECT_EQ(wait(pid_, 20s), 0);
    pid_ = 0;
  }
}

}  // namespace
}  // namespace trevolin

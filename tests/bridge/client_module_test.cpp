// The web developer's client module (sdk/js/index.js) names every operation and event of the
// bridge as the shell's own tables do: a row added on one side and not the other fails here.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "bridge/events.h"
#include "bridge/operations.h"
#include "support.h"

namespace trevolin {
namespace {

// The `name: 'value',` lines of the module's `const NAME = Object.freeze({...})` block.
std::map<std::string, std::string> moduleTable(const std::string& name) {
  std::string source = testing::readFile(std::string(TREVOLIN_SDK_DIR) + "/index.js");
  std::string opening = "const " + name + " = Object.freeze({";
  auto begin = source.find(opening);
  auto end = source.find("});", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  std::string block = source.substr(begin + opening.size(), end - begin - opening.size());
  std::map<std::string, std::string> rows;
  static const std::regex row(R"((\w+): '([^']*)',)");
  for (std::sregex_iterator it(block.begin(), block.end(), row), last; it != last; ++it) {
    rows[(*it)[1]] = (*it)[2];
  }
  return rows;
}

TEST(ClientModuleTest, NamesEveryOperationAsTheTableAnswersIt) {
  auto operations = moduleTable("OPERATIONS");
  std::map<std::string, std::string> expected;
  for (const auto& row : bridge::kOperations) {
    std::string name(row.name);
    expected[name] = row.answer == bridge::Answer::none ? "none"
                     : row.ids == bridge::Ids::page     ? "export"
                                                        : "reply";
  }
  EXPECT_EQ(operations, expected);
}

TEST(ClientModuleTest, NamesEveryEventAPageSubscribesTo) {
  std::map<std::string, std::string> inShell;
  for (const auto& event : events::kSubscribable) inShell[std::string(event.key)] = event.name;
  EXPECT_EQ(moduleTable("EVENTS"), inShell);
}

}  // namespace
}  // namespace trevolin

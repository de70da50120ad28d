#include "scenario.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

namespace e2e {

Folders g_folders;

namespace {

class ScenarioTest : public ::testing::Test {
 public:
  ScenarioTest(void (*run)(), void (*prepare)(), bool* prepared)
      : run_(run), prepare_(prepare), prepared_(prepared) {}
  void TestBody() override {
    if (prepare_ != nullptr && !*prepared_) {
      *prepared_ = true;
      prepare_();
    }
    run_();
  }

 private:
  void (*run_)();
  void (*prepare_)();
  bool* prepared_;
};

}  // namespace

bool RegisterScenarios(const char* suite, std::vector<Scenario> scenarios, void (*prepare)()) {
  bool* prepared = new bool(false);  // lives as long as the registered tests
  for (const Scenario& s : scenarios) {
    void (*run)() = s.run;
    ::testing::RegisterTest(suite, s.name, nullptr, nullptr, __FILE__, __LINE__,
                            [=]() -> ::testing::Test* {
                              return new ScenarioTest(run, prepare, prepared);
                            });
  }
  return true;
}

std::string Tool(const char* file) {
  const std::string substitute = g_folders.dist + "\\substitute\\" + file;
  if (GetFileAttributesA(substitute.c_str()) != INVALID_FILE_ATTRIBUTES) return substitute;
  return g_folders.dist + "\\" + file;
}

}  // namespace e2e

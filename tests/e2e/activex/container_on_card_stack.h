// The test container on the card stack: a registry store of its own in a
// fresh folder, named by QVLATM_REGISTRY while the test runs, and a module
// registered in it.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "card_stack.h"
#include "container.h"
#include "hosts/activex/com/registry_store.h"

namespace qvl::activex_container {

inline constexpr const char kProgId[] = "QuorvelATM.QuorvelATM";

class ContainerOnCardStack : public e2e::CardStackFixture {
 protected:
  // The card, then the module registered in a fresh store; the module
  // reads its settings from settings_file.
  void SetUpContainer(const char* module, const char* settings_file) {
    CardStackFixture::SetUp();
    if (HasFatalFailure()) return;
    char* folder = g_dir_make_tmp("activex-e2e-XXXXXX", nullptr);
    folder_ = folder;
    g_free(folder);
    registry_ = folder_ + "/registry.ini";
    setenv(kRegistryEnv, registry_.c_str(), 1);
    setenv("QVLATM_SETTINGS", settings_file, 1);
    container_ = std::make_unique<Container>(registry_);
    std::string error;
    ASSERT_EQ(container_->RegisterModule(module, &error), S_OK) << error;
  }
  void TearDown() override {
    container_.reset();
    unsetenv(kRegistryEnv);
    std::filesystem::remove_all(folder_);
  }

  // A control on the page, or null (and a failure).
  std::unique_ptr<Control> Open(const std::string& page) {
    std::string error;
    auto control = container_->Create(kProgId, page, &error);
    EXPECT_NE(control, nullptr) << error;
    return control;
  }

  std::string folder_;
  std::string registry_;
  std::unique_ptr<Container> container_;
};

}  // namespace qvl::activex_container

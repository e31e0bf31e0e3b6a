// The keypad of the real plug-in module, loaded by the test browser, under
// real pointer input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "npapi_host.h"
#include "platform/settings_file.h"
#include "screen_driver.h"
#include "support/sealing.h"

namespace qvl {
namespace {

using npapi_host::Browser;
using npapi_host::Outcome;
using npapi_host::Page;
using npapi_host::ScriptValue;

// The control clicked after the digits to accept them.
constexpr int kOk = 1;
// Clicking each of these once enters each digit once, in an order the keypad decides, which is why
// the result is compared sorted.
constexpr int kKeypadPositionIds[] = {405, 406, 407, 408, 409, 410, 411, 412, 413, 415};
constexpr char kWorkKey[] = "ATM1234567890XYZ";

TEST(ModuleKeypadOnScreen, DoInputTakesTheClickedDigits) {
  ASSERT_TRUE(gui_test::OpenTestDisplay())
      << "no display: the test command starts Xvfb (scripts/test)";
  // Points the loaded module at the same sample settings the test reads, so both use one key
  // table.
  setenv("QVLATM_SETTINGS", QVL_SAMPLE_SETTINGS, 1);
  const Settings settings = LoadSettings(QVL_SAMPLE_SETTINGS);
  ASSERT_EQ(settings.key_char_table.size(), 1000u);
  // Sixteen groups "000" pick table position 0 sixteen times.
  const std::string nono(48, '0');
  // Sixteen copies of the table's first character: the key that this nono selects, under which the
  // work key is sealed as SessionKey.
  const std::string nono_key(16, settings.key_char_table[0]);

  Browser browser(QVL_NPAPI_MODULE);
  ASSERT_TRUE(browser.loaded()) << browser.load_error();
  Page& page = browser.Open("https://bank.example/atm/input");
  ASSERT_TRUE(page.Set("nono", ScriptValue::String(nono)));
  ASSERT_TRUE(
      page.Set("SessionKey", ScriptValue::String(testing_support::SealHex(nono_key, kWorkKey))));

  std::vector<int> controls(std::begin(kKeypadPositionIds), std::end(kKeypadPositionIds));
  controls.push_back(kOk);
  gui_test::ScreenDriver driver(controls);
  // The module opens its keypad through its own port, so the driver finds the window by title
  // instead of through a shown hook.
  driver.WatchFor("輸入資料 Enter Data");
  driver.Run([](gui_test::ScreenDriver& screen) {
    for (int id : kKeypadPositionIds) EXPECT_TRUE(screen.Click(id)) << id;
    EXPECT_TRUE(screen.Click(kOk));
  });
  // Blocks the main thread while the dialog runs; the script thread clicks meanwhile.
  const Outcome result = page.Call("DoInput");
  driver.Finish();

  EXPECT_EQ(result, Outcome::Of(ScriptValue::Int(0)));
  const Outcome value = page.Get("Value");
  ASSERT_TRUE(value.ok);
  std::string digits = value.value.text;
  const std::string entered = digits;
  std::sort(digits.begin(), digits.end());
  EXPECT_EQ(digits, "0123456789") << entered;
  // The TAC must be the entered digits as typed, sealed under the work key that the session key
  // carried.
  EXPECT_EQ(page.Get("ValueTAC"),
            Outcome::Of(ScriptValue::String(testing_support::SealHex(kWorkKey, entered))));
  browser.Shutdown();
  // After shutdown, the host's list of violations must be empty.
  EXPECT_TRUE(browser.violations().empty());
}

}  // namespace
}  // namespace qvl

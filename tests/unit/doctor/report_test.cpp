// The two renderers of the doctor's findings and its exit status.
#include "doctor/report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qvl::doctor {
namespace {

// One finding of each status; the ok one has empty advice, as the checks give advice only with a
// problem.
const std::vector<CheckResult> kFindings = {
    {"pcscd", Status::kOk, "pcscd answers", ""},
    {"NPAPI plug-in", Status::kWarn, "the plug-in is not installed", "Nothing to do."},
    {"card", Status::kFail, "Virtual PCD 00 00: no card in the reader", "Insert the card."},
};

TEST(Report, JsonHoldsEveryFindingAndWhetherTheMachineIsHealthy) {
  for (bool with_failure : {true, false}) {
    std::vector<CheckResult> findings = kFindings;
    // Dropping the only failure leaves an ok and a warning, which still counts as healthy.
    if (!with_failure) findings.pop_back();
    const nlohmann::json top = nlohmann::json::parse(RenderJson(findings));
    EXPECT_EQ(top.at("healthy"), !with_failure);
    const nlohmann::json& checks = top.at("checks");
    ASSERT_EQ(checks.size(), findings.size());
    for (size_t i = 0; i < findings.size(); ++i) {
      const nlohmann::json& check = checks[i];
      EXPECT_EQ(check.at("topic"), findings[i].topic);
      EXPECT_EQ(check.at("status"), StatusName(findings[i].status));
      EXPECT_EQ(check.at("diagnosis"), findings[i].diagnosis);
      // Advice only where there is some.
      EXPECT_EQ(check.contains("advice"), !findings[i].advice.empty());
      if (!findings[i].advice.empty()) {
        EXPECT_EQ(check.at("advice"), findings[i].advice);
      }
    }
  }
}

// The layout the support desk's tools read: one member a line, "name" :
// value, texts escaped as JSON escapes them and otherwise kept (UTF-8 too).
TEST(Report, JsonKeepsItsLayout) {
  // No failure, so healthy is true; the quote and tab are escaped, the CJK text stays as raw
  // UTF-8, and the ok finding has no advice member.
  EXPECT_EQ(RenderJson({kFindings[1], {"card", Status::kOk, "讀卡機 \"A\"\tB", ""}}),
            "{\n"
            "  \"healthy\" : true,\n"
            "  \"checks\" : [\n"
            "    {\n"
            "      \"topic\" : \"NPAPI plug-in\",\n"
            "      \"status\" : \"warn\",\n"
            "      \"diagnosis\" : \"the plug-in is not installed\",\n"
            "      \"advice\" : \"Nothing to do.\"\n"
            "    },\n"
            "    {\n"
            "      \"topic\" : \"card\",\n"
            "      \"status\" : \"ok\",\n"
            "      \"diagnosis\" : \"讀卡機 \\\"A\\\"\\tB\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(Report, TextGivesEachFindingItsAdviceAndSumsUp) {
  // The failure counts as a problem and the warning as a warning; an ok finding gets no "What to
  // do" line.
  EXPECT_EQ(RenderText(kFindings),
            "[ OK ] pcscd: pcscd answers\n"
            "[WARN] NPAPI plug-in: the plug-in is not installed\n"
            "       What to do: Nothing to do.\n"
            "[FAIL] card: Virtual PCD 00 00: no card in the reader\n"
            "       What to do: Insert the card.\n"
            "\n"
            "Not healthy (1 problem, 1 warning).\n");
  // Counts of zero still take the plural.
  EXPECT_EQ(RenderText({kFindings[0], kFindings[0]}),
            "[ OK ] pcscd: pcscd answers\n"
            "[ OK ] pcscd: pcscd answers\n"
            "\n"
            "Healthy: the card can be used (0 problems, 0 warnings).\n");
}

TEST(Report, OnlyAFailureMakesTheMachineUnhealthy) {
  // An empty list and a list with only warnings both exit 0; a single failure makes it 1.
  EXPECT_EQ(ExitStatus({}), 0);
  EXPECT_EQ(ExitStatus({kFindings[0], kFindings[1]}), 0);
  EXPECT_EQ(ExitStatus(kFindings), 1);
}

}  // namespace
}  // namespace qvl::doctor

// The two renderers of the doctor's findings and its exit status.
#include "doctor/report.h"

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

namespace qvl::doctor {
namespace {

const std::vector<CheckResult> kFindings = {
    {"pcscd", Status::kOk, "pcscd answers", ""},
    {"NPAPI plug-in", Status::kWarn, "the plug-in is not installed", "Nothing to do."},
    {"card", Status::kFail, "Virtual PCD 00 00: no card in the reader", "Insert the card."},
};

TEST(Report, JsonHoldsEveryFindingAndWhetherTheMachineIsHealthy) {
  for (bool with_failure : {true, false}) {
    std::vector<CheckResult> findings = kFindings;
    if (!with_failure) findings.pop_back();
    JsonParser* parser = json_parser_new();
    ASSERT_TRUE(json_parser_load_from_data(parser, RenderJson(findings).c_str(), -1, nullptr));
    JsonObject* top = json_node_get_object(json_parser_get_root(parser));
    EXPECT_EQ(json_object_get_boolean_member(top, "healthy"), !with_failure);
    JsonArray* checks = json_object_get_array_member(top, "checks");
    ASSERT_EQ(json_array_get_length(checks), findings.size());
    for (guint i = 0; i < findings.size(); ++i) {
      JsonObject* check = json_array_get_object_element(checks, i);
      EXPECT_STREQ(json_object_get_string_member(check, "topic"), findings[i].topic.c_str());
      EXPECT_EQ(json_object_get_string_member(check, "status"), StatusName(findings[i].status));
      EXPECT_STREQ(json_object_get_string_member(check, "diagnosis"),
                   findings[i].diagnosis.c_str());
      // Advice only where there is some.
      EXPECT_EQ(json_object_has_member(check, "advice"), !findings[i].advice.empty());
      if (!findings[i].advice.empty()) {
        EXPECT_STREQ(json_object_get_string_member(check, "advice"), findings[i].advice.c_str());
      }
    }
    g_object_unref(parser);
  }
}

TEST(Report, TextGivesEachFindingItsAdviceAndSumsUp) {
  EXPECT_EQ(RenderText(kFindings),
            "[ OK ] pcscd: pcscd answers\n"
            "[WARN] NPAPI plug-in: the plug-in is not installed\n"
            "       What to do: Nothing to do.\n"
            "[FAIL] card: Virtual PCD 00 00: no card in the reader\n"
            "       What to do: Insert the card.\n"
            "\n"
            "Not healthy (1 problem, 1 warning).\n");
  EXPECT_EQ(RenderText({kFindings[0], kFindings[0]}),
            "[ OK ] pcscd: pcscd answers\n"
            "[ OK ] pcscd: pcscd answers\n"
            "\n"
            "Healthy: the card can be used (0 problems, 0 warnings).\n");
}

TEST(Report, OnlyAFailureMakesTheMachineUnhealthy) {
  EXPECT_EQ(ExitStatus({}), 0);
  EXPECT_EQ(ExitStatus({kFindings[0], kFindings[1]}), 0);
  EXPECT_EQ(ExitStatus(kFindings), 1);
}

}  // namespace
}  // namespace qvl::doctor

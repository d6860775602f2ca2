#include "diagnostics/diag_engine.h"

#include <gtest/gtest.h>

namespace tessel::diagnostics {
namespace {

TEST(DiagEngine, CountsRecordsAndEchoesInOrder) {
  DiagEngine diag(/*echo=*/true);
  testing::internal::CaptureStderr();
  diag.error("bad magic");
  diag.warning("odd");
  diag.note("fyi");
  diag.error("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: bad magic\nwarning: odd\nnote: fyi\nerror: \n");
  EXPECT_EQ(diag.error_count, 2u);
  EXPECT_EQ(diag.warning_count, 1u);
  ASSERT_EQ(diag.entries.size(), 4u);
  EXPECT_EQ(diag.entries[1].level, DiagLevel::Warning);
  EXPECT_EQ(diag.entries[2].level, DiagLevel::Note);
  EXPECT_EQ(diag.entries[2].message, "fyi");
}

TEST(DiagEngine, SilentWithoutEchoButStillRecords) {
  DiagEngine diag;
  testing::internal::CaptureStderr();
  diag.error("kept");
  diag.note("not counted");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(diag.error_count, 1u);
  EXPECT_EQ(diag.warning_count, 0u);
  ASSERT_EQ(diag.entries.size(), 2u);
  EXPECT_EQ(diag.entries[0].message, "kept");
}

}  // namespace
}  // namespace tessel::diagnostics

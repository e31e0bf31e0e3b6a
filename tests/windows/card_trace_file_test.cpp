// The card trace file on Windows under Wine: one timed line per exchange in
// the shared format, appended; a directory or a pipe in its place is
// refused. (Wine 8 keeps no DACL on files and makes no symbolic links: the
// file's private descriptor is the one the shared mapping's tests hold,
// and the reparse-point refusal waits for a Windows machine.)
#include "platform/card_trace_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/wide_text.h"
#include "trace_file_checks.h"

namespace qvl {
namespace {

class TraceFile : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    folder_ = Utf8FromWide(temp) + "qvl-trace-" + std::to_string(GetCurrentProcessId()) + "-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : folder_) {
      if (c == '/') c = '_';
    }
    ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(folder_).c_str(), nullptr));
  }
  void TearDown() override {
    for (const char* name : {"trace.log", "elsewhere"}) {
      DeleteFileW(WideFromUtf8(Path(name)).c_str());
      RemoveDirectoryW(WideFromUtf8(Path(name)).c_str());
    }
    RemoveDirectoryW(WideFromUtf8(folder_).c_str());
  }
  std::string Path(const char* name) const { return folder_ + "\\" + name; }

  std::string folder_;
};

TEST_F(TraceFile, AppendsOneTimedLinePerExchange) {
  const std::string path = Path("trace.log");
  testing_support::ExpectTwoTimedLinesAppended(path, std::filesystem::path(WideFromUtf8(path)));
}

TEST_F(TraceFile, AFolderIsRefused) {
  ASSERT_TRUE(CreateDirectoryW(WideFromUtf8(Path("trace.log")).c_str(), nullptr));
  std::string error;
  EXPECT_EQ(CardTraceFile::Open(Path("trace.log"), &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(TraceFile, APipeIsRefused) {
  const std::string path = "\\\\.\\pipe\\qvl-trace-" + std::to_string(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(WideFromUtf8(path).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1,
                                 0, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::string error;
  EXPECT_EQ(CardTraceFile::Open(path, &error), nullptr);
  EXPECT_EQ(error, "it is not a regular file");
  CloseHandle(pipe);
}

}  // namespace
}  // namespace qvl

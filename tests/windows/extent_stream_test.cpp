// The control's extent record in a stream of the system's own
// (CreateStreamOnHGlobal), as a container persisting the control hands it:
// written and read back, a short stream refused, a record that is not ours
// refused, and the extent left as it was when loading fails.
#include "hosts/activex/extent_stream.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>

namespace qvl::activex {
namespace {

using Microsoft::WRL::ComPtr;

ComPtr<IStream> NewStream() {
  ComPtr<IStream> stream;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  return stream;
}

void Rewind(IStream* stream) {
  const LARGE_INTEGER start{};
  ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

TEST(ExtentStream, RoundTripsThroughASystemStream) {
  const ComPtr<IStream> stream = NewStream();
  ASSERT_EQ(WriteExtent(stream.Get(), SIZEL{2540, 1270}), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, ExtentRecordSize());
  Rewind(stream.Get());
  SIZEL extent{1, 1};
  ASSERT_EQ(ReadExtent(stream.Get(), &extent), S_OK);
  EXPECT_EQ(extent.cx, 2540);
  EXPECT_EQ(extent.cy, 1270);
}

TEST(ExtentStream, RefusesShortAndForeignRecordsAndKeepsTheExtent) {
  const ComPtr<IStream> cut = NewStream();
  ASSERT_EQ(WriteExtent(cut.Get(), SIZEL{10, 20}), S_OK);
  ULARGE_INTEGER shorter{};
  shorter.QuadPart = ExtentRecordSize() - 1;
  ASSERT_EQ(cut->SetSize(shorter), S_OK);
  Rewind(cut.Get());
  SIZEL extent{7, 8};
  EXPECT_EQ(ReadExtent(cut.Get(), &extent), STG_E_READFAULT);
  EXPECT_EQ(extent.cx, 7);
  EXPECT_EQ(extent.cy, 8);

  const ComPtr<IStream> foreign = NewStream();
  const uint32_t too_many = 100000;
  ASSERT_EQ(foreign->Write(&too_many, sizeof too_many, nullptr), S_OK);
  Rewind(foreign.Get());
  EXPECT_EQ(ReadExtent(foreign.Get(), &extent), E_FAIL);
  EXPECT_EQ(extent.cx, 7);
}

}  // namespace
}  // namespace qvl::activex

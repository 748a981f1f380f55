// The image object over a frame record: the chunk layout walk, rows that never leave the
// buffer, an object without a record, and chunk geometry copied into the record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "acquisition/image_info.h"
#include "chunk_fixture.h"

namespace lmvx {
namespace {

using namespace imagetest;

// `first` is the expected length of the first chunk in the buffer, and 0 when the layout is
// refused.
struct WalkCase {
  const char* name;
  Bytes buffer;
  bool ok;
  uint32_t first;
};

// A tag without data, whose length may lie; AppendChunk can only write the true one.
Bytes Tag(uint32_t id, uint32_t length) {
  Bytes b;
  PutBE(b, id);
  PutBE(b, length);
  return b;
}

// `a` is taken by value, so the caller's buffer stays as it was and can serve several rows.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ChunkLayoutWalk, AcceptsWellFormedLayoutsAndStopsOnEveryHostileOne) {
  const Bytes eight(8, 0xAB);
  // The second row is 12 + 8 + 24 + 8 = 52 bytes. From the end, the last tag accounts for 32
  // bytes, and the tag before it for the other 20, so the walk lands exactly on the start. In the
  // row with the gap, 16 of 19 bytes are accounted for and the 3 left cannot hold a tag. A length
  // of 0xFFFFFFF8 plus 8 would be 0 in 32 bits, a step that goes nowhere.
  const WalkCase cases[] = {
      {"8 data bytes and their tag", Concat(eight, Tag(1, 8)), true, 8},
      {"image then info chunk", ChunkFrame({}, 12), true, 12},
      {"last tag longer than the buffer", Concat(eight, Tag(1, 9)), false, 0},
      {"one tag of length 0 alone", Tag(1, 0), false, 0},
      {"length + 8 wraps to 0 in 32 bits", Concat(eight, Tag(1, 0xFFFFFFF8u)), false, 0},
      {"length 0xFFFFFFFF", Concat(eight, Tag(1, 0xFFFFFFFFu)), false, 0},
      {"shorter than a tag", Bytes(7, 0), false, 0},
      {"empty", Bytes{}, false, 0},
      {"zero-filled (every tag of length 0)", Bytes(1 << 16, 0), false, 0},
      {"a gap of 3 bytes before the first chunk", Concat(Bytes(3, 0), Concat(eight, Tag(1, 8))), false, 0},
  };
  for (const auto& c : cases) {
    // A value no case expects, so a refusal has to write 0 and cannot just leave the output alone.
    uint32_t first = 1234;
    // data() of an empty vector may or may not be null; passing nullptr makes the empty case
    // definite.
    EXPECT_EQ(ParseChunkLayout(c.buffer.empty() ? nullptr : c.buffer.data(), c.buffer.size(), first), c.ok) << c.name;
    EXPECT_EQ(first, c.first) << c.name;
  }
}

TEST(ImageObject, WithoutARecordEveryPropertyIsNullZeroOrFalse) {
  Bytes bytes(64, 7);
  FrameRecord record = RecordOver(bytes, kPayloadTypeImage);
  // Non-zero fields, so that anything still read from the record after ClearFrameRecord shows up
  // in the second round.
  record.sizeX = record.sizeY = 4;
  record.pixelType = kMono8;
  record.lineSize = 4;
  record.blockId = 9;
  CImageInfo image;
  for (int round = 0; round < 2; ++round) {
    // Never given a record, then given one and made to forget it (as after its pop).
    uint32_t a = 1, b = 1;
    EXPECT_EQ(image.GetRawData(0), nullptr);
    EXPECT_EQ(image.GetRawDataSize(), 0u);
    EXPECT_EQ(image.GetLineSize(), 0u);
    EXPECT_FALSE(image.GetSize(&a, &b));
    // Both started at 1: a refused GetSize must still zero its outputs.
    EXPECT_EQ(a + b, 0u);
    EXPECT_FALSE(image.GetPadding(&a, &b));
    EXPECT_FALSE(image.GetPixelType(&a));
    EXPECT_FALSE(image.GetOffset(&a, &b));
    EXPECT_EQ(image.GetImageID(), 0u);
    EXPECT_EQ(image.GetTimestamp(), 0u);
    EXPECT_EQ(image.GetCameraTimestamp(), 0u);
    EXPECT_EQ(image.GetMissingPackets(), 0u);
    EXPECT_EQ(image.GetDriverBlock(), nullptr);
    EXPECT_FALSE(image.GetChunkNode("ChunkWidth").IsValid());
    EXPECT_FALSE(image.GetChunkRootNode().IsValid());
    EXPECT_FALSE(image.IsReadable("ChunkWidth"));
    EXPECT_FALSE(image.Resize(kMono8, 2, 2, 0, 0));
    image.SetFrameRecord(&record);
    EXPECT_EQ(image.GetImageID(), 9u);
    image.ClearFrameRecord();
  }
}

TEST(ImageObject, IsItsOwnBitmapAtTheSameAddress) {
  CImageInfo image;
  IImageInfo* info = &image;
  IImageBitmap* bitmap = info;
  // Compared as void pointers because comparing the typed ones would first convert one to the
  // other's type, and so would hold even if the two addresses differed.
  EXPECT_EQ(static_cast<void*>(bitmap), static_cast<void*>(info));
}

// `size` is what the record claims to hold; the storage behind it is 64 bytes in every case.
struct RowCase {
  const char* name;
  uint32_t pixelType, width, height, paddingX, size, line;
  int64_t offset;  // -1: null
};

TEST(ImageObject, RowsLieWhollyInsideTheRecordsBuffer) {
  constexpr uint32_t kMono12Packed = 0x010C0006;
  // A row starts at line * (row bytes + paddingX) and must end within `size`. With padding 2, row
  // 2 starts at 2 * 6 = 12 and ends at 16 of 18. The short buffer needs 2 * 4 + 4 = 12 bytes but
  // has 11. Three packed pixels take 36 bits, so row 1 starts at bit 36, inside byte 4, and ends
  // at byte 9. In 32 bits, 0x80000000 pixels of 2 bytes would give a row of 0 bytes, and 4 +
  // 0xFFFFFFFF a step of 3; both would wrongly seem to fit.
  const RowCase cases[] = {
      {"first row", kMono8, 4, 3, 0, 12, 0, 0},
      {"last row", kMono8, 4, 3, 0, 12, 2, 8},
      {"past the height", kMono8, 4, 3, 0, 12, 3, -1},
      {"padding between rows", kMono8, 4, 3, 2, 18, 2, 12},
      {"last row cut by a short buffer", kMono8, 4, 3, 0, 11, 2, -1},
      {"packed 12-bit, odd width", kMono12Packed, 3, 2, 0, 9, 1, 4},
      {"16-bit width that wraps 32 bits", kMono16, 0x80000000u, 2, 0, 64, 1, -1},
      {"padding x that wraps 32 bits", kMono8, 4, 4, 0xFFFFFFFFu, 64, 1, -1},
      {"the largest line of the largest image", kMono16, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 64, 0xFFFFFFFEu, -1},
  };
  Bytes bytes(64, 0);
  for (const auto& c : cases) {
    // lineSize stays 0 here, so the row step has to come from width, pixel type and padding.
    FrameRecord record = RecordOver(bytes, kPayloadTypeImage);
    record.pixelType = c.pixelType;
    record.sizeX = c.width;
    record.sizeY = c.height;
    record.paddingX = c.paddingX;
    record.size = c.size;
    CImageInfo image;
    image.SetFrameRecord(&record);
    const uint8_t* row = image.GetRawData(c.line);
    if (c.offset < 0)
      EXPECT_EQ(row, nullptr) << c.name;
    else
      EXPECT_EQ(row, bytes.data() + c.offset) << c.name;
  }
}

// One image object serves all frames of a test, so whatever an earlier frame left in it is there
// when the next one is attached. The frame passed to Attach must outlive the use of record_, which
// points into it.
class ChunkImage : public ::testing::Test {
 protected:
  // Loads the description and attaches `frame` through a chunk-data record.
  bool Attach(Bytes& frame, const std::string& root = "ChunkDataControl") {
    // The map is loaded again only for another root. The first test matters because root_ starts
    // empty: an initial Attach with an empty root would otherwise look already loaded.
    if (!image_.HasChunkNodeMap() || root != root_) {
      image_.LoadChunkNodeMap(ChunkDescription(root), false);
      root_ = root;
    }
    // A fresh record each time drops the geometry of the frame before; the snapshot is taken
    // before the attach can write to it.
    record_ = RecordOver(frame, kPayloadTypeChunk);
    before_ = record_;
    return image_.AttachChunkData(&record_);
  }
  // Compares the whole record, so a change to a field that no test names is seen too.
  bool RecordUnchanged() const { return std::memcmp(&record_, &before_, sizeof record_) == 0; }

  CImageInfo image_;
  FrameRecord record_{};
  FrameRecord before_{};
  std::string root_;
};

TEST_F(ChunkImage, CopiesTheGeometryAndDerivesThePadding) {
  // 4 x 2 Mono8 with a pitch of 6 in an image chunk of 16 bytes.
  Bytes frame = ChunkFrame({4, 2, 3, 5, 6, kMono8}, 16);
  ASSERT_TRUE(Attach(frame));
  EXPECT_EQ(record_.sizeX, 4u);
  EXPECT_EQ(record_.sizeY, 2u);
  EXPECT_EQ(record_.offsetX, 3u);
  EXPECT_EQ(record_.offsetY, 5u);
  EXPECT_EQ(record_.lineSize, 6u);
  EXPECT_EQ(record_.pixelType, kMono8);
  // A row is 4 bytes and the pitch 6, which leaves 2. Two rows of 6 use 12 of the chunk's 16
  // bytes, which leaves 4 for paddingY.
  EXPECT_EQ(record_.paddingX, 2u);
  EXPECT_EQ(record_.paddingY, 4u);
  image_.SetFrameRecord(&record_);
  EXPECT_EQ(image_.GetRawDataSize(), 16u);  // the image chunk, not the whole buffer
  // Row 1 starts one pitch in, at byte 6, not at the 4 bytes of the bare width.
  EXPECT_EQ(image_.GetRawData(1), frame.data() + 6);
  EXPECT_TRUE(image_.IsReadable("ChunkWidth"));
  EXPECT_FALSE(image_.IsReadable("NoSuchNode"));
  EXPECT_TRUE(image_.GetChunkNode("ChunkHeight").IsValid());
  EXPECT_TRUE(image_.GetChunkRootNode().IsValid());
  EXPECT_TRUE(image_.ChunkAdapterAttached());
}

struct GeometryCase {
  const char* name;
  ChunkGeometry geometry;
  uint32_t imageBytes;
};

TEST_F(ChunkImage, GeometryThatWouldWrapLeavesTheRecordAsReceived) {
  // Unsigned subtraction would turn each misfit into a huge padding: pitch 3 - row 4, chunk 6 -
  // image 8, chunk 16 - 2 * 40. The largest sizes at 2 bytes a pixel come to about 2^65 bytes,
  // more than 64 bits hold.
  const GeometryCase cases[] = {
      {"pitch shorter than a row", {4, 2, 0, 0, 3, kMono8}, 16},
      {"image larger than its chunk", {4, 2, 0, 0, 4, kMono8}, 6},
      {"padding larger than its chunk", {4, 2, 0, 0, 40, kMono8}, 16},
      {"sizes that overflow 64 bits", {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu, kMono16}, 16},
      {"pixel format the description lacks", {4, 2, 0, 0, 4, 0x02180014u}, 16},
  };
  for (const auto& c : cases) {
    Bytes frame = ChunkFrame(c.geometry, c.imageBytes);
    EXPECT_FALSE(Attach(frame)) << c.name;
    EXPECT_TRUE(RecordUnchanged()) << c.name;
  }
}

// A frame whose chunks cannot be attached leaves nothing readable: not its own chunks, nor
// the earlier frame's, whose buffer may be back in the queue.
TEST_F(ChunkImage, AFrameThatCannotBeAttachedLeavesNoChunkReadable) {
  Bytes badTag = ChunkFrame({}, 8);
  // The length 24 is stored as 00 00 00 18; this makes it 00 00 7F 18, or 32536, in a frame of 48
  // bytes.
  badTag[badTag.size() - 2] = 0x7F;  // the geometry chunk's length: far beyond the frame
  // The first row fails in the layout; in the second the layout holds and only the geometry, 8
  // bytes of image in a chunk of 6, does not fit.
  const struct {
    const char* name;
    Bytes frame;
  } rows[] = {{"a layout that does not hold", badTag},
              {"an image larger than its chunk", ChunkFrame({4, 2, 0, 0, 4, kMono8}, 6)}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A good frame goes first so that there is something readable which the bad one could leave
    // behind.
    Bytes good = ChunkFrame({4, 2, 0, 0, 4, kMono8}, 8);
    ASSERT_TRUE(Attach(good));
    image_.SetFrameRecord(&record_);
    ASSERT_TRUE(image_.IsReadable("ChunkWidth"));
    Bytes bad = row.frame;
    EXPECT_FALSE(Attach(bad));
    image_.SetFrameRecord(&record_);
    EXPECT_FALSE(image_.ChunkAdapterAttached());
    EXPECT_FALSE(image_.IsReadable("ChunkWidth"));
    // record_.size is not 0 here, so the image must not fall back to the size of the whole buffer.
    EXPECT_EQ(image_.GetRawDataSize(), 0u);
  }
}

TEST_F(ChunkImage, EveryFrameIsAttachedAnewWhenTheLayoutChanges) {
  // The geometry data starts at byte 16 in this frame (8 + 8) and at byte 40 in the bigger one (32
  // + 8).
  Bytes small = ChunkFrame({4, 2, 0, 0, 4, kMono8}, 8);
  ASSERT_TRUE(Attach(small));
  EXPECT_EQ(record_.sizeX, 4u);
  // A bigger image chunk moves the geometry chunk: a kept layout would read old offsets.
  Bytes big = ChunkFrame({8, 4, 0, 0, 8, kBayerRG8}, 32);
  ASSERT_TRUE(Attach(big));
  EXPECT_EQ(record_.sizeX, 8u);
  EXPECT_EQ(record_.sizeY, 4u);
  EXPECT_EQ(record_.pixelType, kBayerRG8);
  // Acquisition start clears the flag; the next frame attaches again.
  image_.ClearChunkAdapterAttached();
  EXPECT_FALSE(image_.ChunkAdapterAttached());
  ASSERT_TRUE(Attach(small));
  EXPECT_TRUE(image_.ChunkAdapterAttached());
  EXPECT_EQ(record_.sizeX, 4u);
}

TEST_F(ChunkImage, AFrameWithoutItsGeometryChunkIsNoImageButKeepsItsOtherChunks) {
  // The record held an image frame before (geometry, padding, offsets): the chunk frame that
  // comes into it next has no geometry chunk.
  Bytes image = ChunkFrame({4, 2, 3, 5, 6, kMono8}, 16);
  ASSERT_TRUE(Attach(image));
  ASSERT_EQ(record_.sizeX, 4u);
  record_.payloadType = kPayloadTypeImage;
  Bytes frame;
  AppendChunk(frame, kImageChunk, Bytes(8, 5));
  // The record is changed in place because Attach would rebuild it with zeros: the old size,
  // pitch, padding and offsets are still in it when AttachChunkData runs.
  record_.data = reinterpret_cast<uintptr_t>(frame.data());
  record_.size = static_cast<uint32_t>(frame.size());
  record_.payloadType = kPayloadTypeChunk;
  image_.SetFrameRecord(&record_);
  ASSERT_TRUE(image_.AttachChunkData(&record_)) << "delivered for its other chunks";
  EXPECT_EQ(image_.FirstChunkLength(), 8u);
  EXPECT_EQ(image_.GetRawDataSize(), 8u);
  EXPECT_FALSE(image_.IsReadable("ChunkWidth")) << "its chunk did not come";
  // Started at 1 so that the zeros below must have been written by the getters.
  uint32_t width = 1, height = 1, pixelType = 1, x = 1, y = 1;
  image_.GetSize(&width, &height);
  image_.GetPixelType(&pixelType);
  image_.GetPadding(&x, &y);
  EXPECT_EQ(std::vector<uint32_t>({width, height, pixelType, x, y, image_.GetLineSize()}), std::vector<uint32_t>(6, 0u));
  image_.GetOffset(&x, &y);
  EXPECT_EQ(x + y, 0u);
  EXPECT_EQ(image_.GetRawData(0), nullptr) << "no rows";
}

TEST_F(ChunkImage, ChunkRootChoiceDecidesWhetherChunksAreRead) {
  // One frame serves both roots, so only the description decides the result; Attach reloads the
  // map when the root changes.
  Bytes frame = ChunkFrame({}, 8);
  EXPECT_TRUE(Attach(frame, "ChunkData")) << "a readable ChunkData serves as root";
  EXPECT_FALSE(Attach(frame, "")) << "no chunk root: no adapter";
  EXPECT_FALSE(image_.GetChunkRootNode().IsValid());
  EXPECT_TRUE(image_.GetChunkNode("ChunkWidth").IsValid()) << "the map is there, only the adapter is not";
}

TEST_F(ChunkImage, MalformedChunkFramesAreRefused) {
  Bytes frame = ChunkFrame({}, 8);
  // The lowest byte of the length turns 24 into 255, and 255 + 8 is more than the frame's 48
  // bytes.
  frame.back() = 0xFF;  // the last tag's length runs past the start
  EXPECT_FALSE(Attach(frame));
  EXPECT_TRUE(RecordUnchanged());
  CImageInfo noMap;
  FrameRecord record = RecordOver(frame, kPayloadTypeChunk);
  EXPECT_FALSE(noMap.AttachChunkData(&record));
}

TEST(ImageObjectChunkMap, ABrokenDescriptionRaisesToTheCaller) {
  CImageInfo image;
  EXPECT_ANY_THROW(image.LoadChunkNodeMap("<RegisterDescription", false));
  // After the throw the object can still be asked and answers as one without a map.
  EXPECT_FALSE(image.GetChunkRootNode().IsValid());
}

}  // namespace
}  // namespace lmvx

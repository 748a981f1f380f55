#include "acquisition/u3v_frame_record.h"

namespace lmvx {

// The fields both records have, by name; the copy goes by value in either direction, so no
// reference to a misaligned member of the packed record is ever formed.
#define LMVX_U3V_SHARED_FIELDS(X)                                                                     \
  X(index) X(blockId) X(data) X(size) X(pixelType) X(lineSize) X(hostTimestamp) X(cameraTimestamp) \
  X(sizeX) X(sizeY) X(offsetX) X(offsetY) X(paddingX) X(paddingY) X(payloadType) X(held) X(delivered)
#define LMVX_COPY_FIELD(field) to.field = from.field;

void CopyToFrameRecord(const U3VFrameRecord& from, FrameRecord& to) { LMVX_U3V_SHARED_FIELDS(LMVX_COPY_FIELD) }

U3VFrameRecord ToU3VFrameRecord(const FrameRecord& from) {
  U3VFrameRecord to{};
  LMVX_U3V_SHARED_FIELDS(LMVX_COPY_FIELD)
  return to;
}

#undef LMVX_COPY_FIELD
#undef LMVX_U3V_SHARED_FIELDS

}  // namespace lmvx

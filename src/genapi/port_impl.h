// Base class of every port a client implements (camera, device, parameter objects): the
// client supplies Read and Write over its own register space and may narrow the access
// mode. A Read or Write that throws makes the node operation fail with that exception.
#pragma once

#include "genapi/interfaces.h"

namespace GenApi {

class CPortImpl : public IPortConstruct, public IPortReplay {
 public:
  ~CPortImpl() override = default;
  // pBuffer arrives zero-filled; exactly Length bytes at Address are asked for.
  void Read(void* pBuffer, int64_t Address, int64_t Length) override = 0;
  void Write(const void* pBuffer, int64_t Address, int64_t Length) override = 0;
  EAccessMode GetAccessMode() const override { return RW; }
};

}  // namespace GenApi

#include "exports/node_interface.h"

// Placeholder bodies until the engine lands: every query reports "not a node".
namespace lmvx {
uint32_t INodeInterface::GetNodeType() const { return handle_ ? kNodeTypePlain : kNodeTypeNone; }
}  // namespace lmvx

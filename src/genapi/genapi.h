// The GenICam node-map engine: everything a user of GenApi needs.
//
// Usage:
//   GenApi::CNodeMapRef map("Device");
//   map.LoadXMLFromFile("$(LUMIVEX_GENICAM_ROOT_V3_0)/xml/Some.xml");   // or LoadXMLFromString
//   map.Connect(&myPort);            // myPort derives from GenApi::CPortImpl (Read/Write)
//   GenApi::INode* node = map.GetNode("Width");                          // null if absent
//   if (auto* width = dynamic_cast<GenApi::IInteger*>(node)) width->SetValue(640);
//   auto* format = dynamic_cast<GenApi::IEnumeration*>(map.GetNode("PixelFormat"));
//   format->FromString("Mono8");
//   GenApi::NodeCast<GenApi::IInteger>(node) gives what dynamic_cast gives, much cheaper.
// Every failure raises a GenICam::GenericException (or a derived class).
// Threads may share a node map: every node operation holds the map's (recursive) lock,
// port calls included, so one map's operations run one at a time.
#pragma once

#include "genapi/chunk_adapter.h"
#include "genapi/gcbase.h"
#include "genapi/interfaces.h"
#include "genapi/node_map_ref.h"
#include "genapi/port_impl.h"
#include "genapi/types.h"

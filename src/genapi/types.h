// GenApi's enumerations. The numeric values are part of the library's interface (the node
// handle passes them through unchanged), so they must not be renumbered.
#pragma once

#include <cstdint>

namespace GenApi {

enum EAccessMode : uint32_t { NI = 0, NA = 1, WO = 2, RO = 3, RW = 4, _UndefinedAccesMode = 5 };

enum ECachingMode : uint32_t { NoCache = 0, WriteThrough = 1, WriteAround = 2, _UndefinedCachingMode = 3 };

enum ENameSpace : uint32_t { Custom = 0, Standard = 1, _UndefinedNameSpace = 2 };

enum EVisibility : uint32_t { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3, _UndefinedVisibility = 99 };

enum ERepresentation : uint32_t {
  Linear = 0,
  Logarithmic = 1,
  Boolean = 2,
  PureNumber = 3,
  HexNumber = 4,
  IPV4Address = 5,
  MACAddress = 6,
  _UndefinedRepresentation = 7
};

enum ESign : uint32_t { Signed = 0, Unsigned = 1, _UndefinedSign = 2 };

enum EEndianess : uint32_t { BigEndian = 0, LittleEndian = 1, _UndefinedEndian = 2 };

enum EIncMode : uint32_t { noIncrement = 0, fixedIncrement = 1, listIncrement = 2 };

enum EDisplayNotation : uint32_t { fnAutomatic = 0, fnFixed = 1, fnScientific = 2, _UndefinedEDisplayNotation = 3 };

// Which links INode::GetChildren follows.
enum ELinkType : uint32_t {
  ctParentNodes = 0,
  ctReadingChildren = 1,    // nodes whose values this node reads (pValue, pAddress, pVariable, ...)
  ctWritingChildren = 2,    // nodes this node writes (pValue, ...)
  ctInvalidatingChildren = 3,  // nodes that invalidate this node (pInvalidator)
  ctDependingNodes = 4,     // nodes whose cached state depends on this node
};

// The principal interface of a node (INode::GetPrincipalInterfaceType).
enum EInterfaceType : uint32_t {
  intfIValue = 0,
  intfIBase = 1,
  intfIInteger = 2,
  intfIBoolean = 3,
  intfICommand = 4,
  intfIFloat = 5,
  intfIString = 6,
  intfIRegister = 7,
  intfICategory = 8,
  intfIEnumeration = 9,
  intfIEnumEntry = 10,
  intfIPort = 11,
  // Not principal types; used with INode::GetInterface.
  intfISelector = 12,
  intfIChunkPort = 13,
};

}  // namespace GenApi

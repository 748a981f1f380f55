// The library's exported C functions, pinned by name: a function added, dropped or renamed
// changes what applications link against, so it fails here until this list changes with it.
// The names are read from the dynamic symbol table of the built libLumivex.so itself.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lmvx::test {
namespace {

// Compares the lmvx_ names that the built shared library defines with this table, in both
// directions. The library is read as plain bytes and its ELF structures are walked by hand:
// section table, then dynamic symbol table, then the string table that holds the names. The parser
// reports a malformed file through an error text, which the test checks before it trusts the
// names. Both sides end up in sorted sets, so the order of entries here does not matter, but a
// repeated entry is an error.
const char* const kExportedFunctions[] = {
    // lifecycle
    "lmvx_ExitCameraAPI",
    "lmvx_ExitImageProcAPI",
    "lmvx_GetCameraAPI",
    "lmvx_GetImageProcAPI",
    "lmvx_InitCameraAPI",
    "lmvx_InitImageProcAPI",
    // IAlgorithm
    "lmvx_IAlgorithm_CreateParams",
    "lmvx_IAlgorithm_CreateResults",
    "lmvx_IAlgorithm_DestroyParams",
    "lmvx_IAlgorithm_DestroyResults",
    "lmvx_IAlgorithm_GetClass",
    "lmvx_IAlgorithm_GetDescription",
    "lmvx_IAlgorithm_GetName",
    "lmvx_IAlgorithm_IsUsingSSE",
    "lmvx_IAlgorithm_SetUsingSSE",
    // ICameraAPI
    "lmvx_ICameraAPI_ClearSocketMap",
    "lmvx_ICameraAPI_DeleteU3VDevice",
    "lmvx_ICameraAPI_FindAllDevices",
    "lmvx_ICameraAPI_FindGevDevice",
    "lmvx_ICameraAPI_GetAPIVersion",
    "lmvx_ICameraAPI_GetAllDevices",
    "lmvx_ICameraAPI_GetApiParametersNode",
    "lmvx_ICameraAPI_GetApiRootParametersNode",
    "lmvx_ICameraAPI_GetDeviceByIp",
    "lmvx_ICameraAPI_GetDeviceByMac",
    "lmvx_ICameraAPI_GetDeviceBySerialNumber",
    "lmvx_ICameraAPI_GetFrameBufferCount",
    "lmvx_ICameraAPI_GetGevDriverVersion",
    "lmvx_ICameraAPI_GetHeartbeatTime",
    "lmvx_ICameraAPI_GetLastError",
    "lmvx_ICameraAPI_GetU3VDriverVersion",
    "lmvx_ICameraAPI_IsUsingKernelDriver",
    "lmvx_ICameraAPI_RegisterCallback",
    "lmvx_ICameraAPI_SetHeartbeatTime",
    "lmvx_ICameraAPI_UnregisterCallback",
    // IDevice
    "lmvx_IDevice_AddToUserImageQueue",
    "lmvx_IDevice_ClearImageBuffer",
    "lmvx_IDevice_CommandNodeExecute",
    "lmvx_IDevice_CommandNodeIsDone",
    "lmvx_IDevice_Connect",
    "lmvx_IDevice_Disconnect",
    "lmvx_IDevice_ForceIpAddress",
    "lmvx_IDevice_GetBooleanNodeValue",
    "lmvx_IDevice_GetCharacterSet",
    "lmvx_IDevice_GetDeviceType",
    "lmvx_IDevice_GetDeviceVersion",
    "lmvx_IDevice_GetEnabledIpConfiguration",
    "lmvx_IDevice_GetEnumNodeEntriesList",
    "lmvx_IDevice_GetEnumNodeValuesList",
    "lmvx_IDevice_GetFloatNodeIncrement",
    "lmvx_IDevice_GetFloatNodeMax",
    "lmvx_IDevice_GetFloatNodeMin",
    "lmvx_IDevice_GetFloatNodeRepresentation",
    "lmvx_IDevice_GetFloatNodeUnit",
    "lmvx_IDevice_GetFloatNodeValue",
    "lmvx_IDevice_GetGateway",
    "lmvx_IDevice_GetImageInfo",
    "lmvx_IDevice_GetIntegerNodeIncrement",
    "lmvx_IDevice_GetIntegerNodeMax",
    "lmvx_IDevice_GetIntegerNodeMin",
    "lmvx_IDevice_GetIntegerNodeRepresentation",
    "lmvx_IDevice_GetIntegerNodeValue",
    "lmvx_IDevice_GetIpAddress",
    "lmvx_IDevice_GetMacAddress",
    "lmvx_IDevice_GetManufacturerName",
    "lmvx_IDevice_GetManufacturerSpecificInfo",
    "lmvx_IDevice_GetMemory",
    "lmvx_IDevice_GetMemoryU3V",
    "lmvx_IDevice_GetModelName",
    "lmvx_IDevice_GetNode",
    "lmvx_IDevice_GetPendingImagesCount",
    "lmvx_IDevice_GetRegister",
    "lmvx_IDevice_GetRegisterMulti",
    "lmvx_IDevice_GetRootNode",
    "lmvx_IDevice_GetRootStatisticsNode",
    "lmvx_IDevice_GetSerialNumber",
    "lmvx_IDevice_GetStatisticsNode",
    "lmvx_IDevice_GetStringNodeMaxLength",
    "lmvx_IDevice_GetStringNodeValue",
    "lmvx_IDevice_GetSubnetMask",
    "lmvx_IDevice_GetSupportedIpConfiguration",
    "lmvx_IDevice_GetUserDefinedName",
    "lmvx_IDevice_GetVersion",
    "lmvx_IDevice_HoldImage",
    "lmvx_IDevice_InitKernelImageQueue",
    "lmvx_IDevice_InitUserImageQueue",
    "lmvx_IDevice_IsAvailable",
    "lmvx_IDevice_IsBigEndianDevice",
    "lmvx_IDevice_IsBufferEmpty",
    "lmvx_IDevice_IsBufferFull",
    "lmvx_IDevice_IsConnected",
    "lmvx_IDevice_IsImplemented",
    "lmvx_IDevice_IsOnNetwork",
    "lmvx_IDevice_IsSameSubnet",
    "lmvx_IDevice_IsU3VDevice",
    "lmvx_IDevice_IsValidIpMaskGw",
    "lmvx_IDevice_PopImage",
    "lmvx_IDevice_ResetImageQueue",
    "lmvx_IDevice_SetBooleanNodeValue",
    "lmvx_IDevice_SetFloatNodeValue",
    "lmvx_IDevice_SetImageBufferFrameCount",
    "lmvx_IDevice_SetIntegerNodeValue",
    "lmvx_IDevice_SetIpConfiguration",
    "lmvx_IDevice_SetMemory",
    "lmvx_IDevice_SetMemoryU3V",
    "lmvx_IDevice_SetRegister",
    "lmvx_IDevice_SetRegisterMulti",
    "lmvx_IDevice_SetStringNodeValue",
    "lmvx_IDevice_SetUserDefinedName",
    "lmvx_IDevice_WaitForImage",
    // IImageBitmap
    "lmvx_IImageBitmap_GetLineSize",
    "lmvx_IImageBitmap_GetPadding",
    "lmvx_IImageBitmap_GetPixelType",
    "lmvx_IImageBitmap_GetRawData",
    "lmvx_IImageBitmap_GetRawDataSize",
    "lmvx_IImageBitmap_GetSize",
    "lmvx_IImageBitmap_Reset",
    "lmvx_IImageBitmap_Resize",
    // IImageInfo
    "lmvx_IImageInfo_GetCameraTimestamp",
    "lmvx_IImageInfo_GetChunkNode",
    "lmvx_IImageInfo_GetChunkRootNode",
    "lmvx_IImageInfo_GetImageBitmapHandle",
    "lmvx_IImageInfo_GetImageID",
    "lmvx_IImageInfo_GetLineSize",
    "lmvx_IImageInfo_GetMissingPackets",
    "lmvx_IImageInfo_GetOffset",
    "lmvx_IImageInfo_GetPadding",
    "lmvx_IImageInfo_GetPixelType",
    "lmvx_IImageInfo_GetRawData",
    "lmvx_IImageInfo_GetRawDataSize",
    "lmvx_IImageInfo_GetSize",
    "lmvx_IImageInfo_GetTimestamp",
    "lmvx_IImageInfo_IsReadable",
    // IImageProcAPI
    "lmvx_IImageProcAPI_CreateBitmap",
    "lmvx_IImageProcAPI_DestroyBitmap",
    "lmvx_IImageProcAPI_ExecuteAlgorithm",
    "lmvx_IImageProcAPI_GetAlgorithmByIndex",
    "lmvx_IImageProcAPI_GetAlgorithmByName",
    "lmvx_IImageProcAPI_GetAlgorithmCount",
    "lmvx_IImageProcAPI_GetAllAlgorithms",
    "lmvx_IImageProcAPI_IsUsingSSE",
    "lmvx_IImageProcAPI_SetUsingSSE",
    // INodeTree
    "lmvx_INodeTree_CommandNodeExecute",
    "lmvx_INodeTree_CommandNodeIsDone",
    "lmvx_INodeTree_GetBooleanNodeValue",
    "lmvx_INodeTree_GetEnumNodeEntriesList",
    "lmvx_INodeTree_GetEnumNodeValuesList",
    "lmvx_INodeTree_GetFloatNodeIncrement",
    "lmvx_INodeTree_GetFloatNodeMax",
    "lmvx_INodeTree_GetFloatNodeMin",
    "lmvx_INodeTree_GetFloatNodeRepresentation",
    "lmvx_INodeTree_GetFloatNodeUnit",
    "lmvx_INodeTree_GetFloatNodeValue",
    "lmvx_INodeTree_GetIntegerNodeIncrement",
    "lmvx_INodeTree_GetIntegerNodeMax",
    "lmvx_INodeTree_GetIntegerNodeMin",
    "lmvx_INodeTree_GetIntegerNodeRepresentation",
    "lmvx_INodeTree_GetIntegerNodeValue",
    "lmvx_INodeTree_GetNode",
    "lmvx_INodeTree_GetRootNode",
    "lmvx_INodeTree_GetStringNodeMaxLength",
    "lmvx_INodeTree_GetStringNodeValue",
    "lmvx_INodeTree_IsAvailable",
    "lmvx_INodeTree_IsImplemented",
    "lmvx_INodeTree_SetBooleanNodeValue",
    "lmvx_INodeTree_SetFloatNodeValue",
    "lmvx_INodeTree_SetIntegerNodeValue",
    "lmvx_INodeTree_SetStringNodeValue",
    // INode
    "lmvx_INode_CommandNodeExecute",
    "lmvx_INode_CommandNodeIsDone",
    "lmvx_INode_GetAccessMode",
    "lmvx_INode_GetAlias",
    "lmvx_INode_GetBooleanNodeValue",
    "lmvx_INode_GetCachingMode",
    "lmvx_INode_GetDescription",
    "lmvx_INode_GetDisplayName",
    "lmvx_INode_GetEnumNodeEntriesList",
    "lmvx_INode_GetEnumNodeValuesList",
    "lmvx_INode_GetEventID",
    "lmvx_INode_GetFloatNodeIncrement",
    "lmvx_INode_GetFloatNodeMax",
    "lmvx_INode_GetFloatNodeMin",
    "lmvx_INode_GetFloatNodeRepresentation",
    "lmvx_INode_GetFloatNodeUnit",
    "lmvx_INode_GetFloatNodeValue",
    "lmvx_INode_GetIntegerNodeIncrement",
    "lmvx_INode_GetIntegerNodeMax",
    "lmvx_INode_GetIntegerNodeMin",
    "lmvx_INode_GetIntegerNodeRepresentation",
    "lmvx_INode_GetIntegerNodeValue",
    "lmvx_INode_GetName",
    "lmvx_INode_GetNameSpace",
    "lmvx_INode_GetNodeType",
    "lmvx_INode_GetPollingTime",
    "lmvx_INode_GetProperty",
    "lmvx_INode_GetPropertyNames",
    "lmvx_INode_GetRegisterNodeAddress",
    "lmvx_INode_GetRegisterNodeLength",
    "lmvx_INode_GetRegisterNodeValue",
    "lmvx_INode_GetSelectedFeatures",
    "lmvx_INode_GetSelectingFeatures",
    "lmvx_INode_GetStringNodeMaxLength",
    "lmvx_INode_GetStringNodeValue",
    "lmvx_INode_GetSubFeatures",
    "lmvx_INode_GetToolTip",
    "lmvx_INode_GetVisibility",
    "lmvx_INode_ImposeAccessMode",
    "lmvx_INode_ImposeVisibility",
    "lmvx_INode_InvalidateNode",
    "lmvx_INode_IsCachable",
    "lmvx_INode_IsSelector",
    "lmvx_INode_IsStreamable",
    "lmvx_INode_SetBooleanNodeValue",
    "lmvx_INode_SetFloatNodeValue",
    "lmvx_INode_SetIntegerNodeValue",
    "lmvx_INode_SetRegisterNodeValue",
    "lmvx_INode_SetStringNodeValue",
    // IParams
    "lmvx_IParams_GetINodeTreeHandle",
    // IResults
    "lmvx_IResults_GetINodeTreeHandle",
};

// A file that cannot be opened gives an empty string rather than an error of its own. The parser
// then rejects it as "not a 64-bit ELF file", so that message can also mean that the library was
// not built or the path is wrong.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Defined global or weak symbols of the dynamic symbol table of a 64-bit ELF file; `error`
// says why when the file cannot be read as one.
std::set<std::string> DefinedDynamicSymbols(const std::string& image, std::string& error) {
  // A set merges names that occur more than once, such as one function exported under several
  // symbol versions, and keeps them sorted for Difference.
  std::set<std::string> names;
  // Tests the offset first so that the subtraction cannot go below zero, and avoids offset + size,
  // which could wrap around in 64 bits. With a 100-byte image, offset 96 and size 8 fail because
  // only 4 bytes remain.
  const auto fits = [&](uint64_t offset, uint64_t size) {
    return offset <= image.size() && size <= image.size() - offset;
  };
  Elf64_Ehdr header{};
  // The size test must come first: the magic and class bytes are read only when a whole header is
  // known to be there. The class test matters because every structure below is the Elf64 form,
  // whose layout differs from the 32-bit one.
  if (!fits(0, sizeof header) || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0 ||
      image[EI_CLASS] != ELFCLASS64) {
    error = "not a 64-bit ELF file";
    return names;
  }
  // Headers are copied out instead of being read through a cast pointer, since nothing guarantees
  // that file offsets within the string's buffer are aligned for these structures.
  std::memcpy(&header, image.data(), sizeof header);
  // The entry size must match because the table is copied below as a plain array. Widening e_shnum
  // before the multiplication keeps the product in 64 bits; 30 sections of 64 bytes need 1920
  // bytes from e_shoff on.
  if (header.e_shentsize != sizeof(Elf64_Shdr) || !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
    error = "section table outside the file";
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& section : sections) {
    // The dynamic table is what the loader resolves against. The ordinary symbol table
    // (SHT_SYMTAB) also holds internal functions and disappears when the library is stripped.
    if (section.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of its string section, so it is checked before it
    // is used as an index below. The entry size must match the step of the loop.
    if (section.sh_link >= sections.size() || section.sh_entsize != sizeof(Elf64_Sym) ||
        !fits(section.sh_offset, section.sh_size)) {
      error = "dynamic symbol table outside the file";
      return names;
    }
    const Elf64_Shdr& strings = sections[section.sh_link];
    // The view made next does no checking against the image, so the range of the string table has
    // to be proven here.
    if (!fits(strings.sh_offset, strings.sh_size)) {
      error = "dynamic string table outside the file";
      return names;
    }
    // Only a view into the image. The names are copied into the set, so nothing returned depends
    // on the image staying alive.
    const std::string_view text(image.data() + strings.sh_offset, strings.sh_size);
    // The condition admits whole entries only. With 24-byte entries, a table of 50 bytes yields
    // those at 0 and 24, and the 2 bytes left over are ignored.
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol{};
      std::memcpy(&symbol, image.data() + section.sh_offset + at, sizeof symbol);
      // The binding is the upper four bits of st_info and the symbol type the lower four: 0x12 is
      // binding 1 (global) and type 2 (function).
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      // Undefined symbols are the library's own imports, and local ones cannot be linked against.
      // The reserved first entry is undefined too and drops out here. A name offset outside the
      // string table skips just that symbol and also keeps substr from throwing. The symbol type
      // is not tested, so a data object with a matching name would count as an export.
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
          symbol.st_name >= text.size())
        continue;
      const std::string_view rest = text.substr(symbol.st_name);
      // The name ends at its zero byte. Without one, find gives npos and the name runs to the end
      // of the view, never past it.
      names.emplace(rest.substr(0, rest.find('\0')));
    }
    // The first dynamic symbol table settles the result; later sections are not looked at, and the
    // error text stays as the caller passed it.
    return names;
  }
  // Also reached when the header declares no sections at all, as an empty table passes the range
  // check.
  error = "no dynamic symbol table";
  return names;
}

// Names in a that are not in b, so the order of arguments picks the direction: {x, y} against {y}
// gives {x}, and the reverse gives nothing. The algorithm needs both inputs sorted alike, which
// std::set provides.
std::vector<std::string> Difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

std::string Lines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "  " + name + "\n";
  return text;
}

TEST(ExportList, TheLibraryExportsExactlyTheListedFunctions) {
  // The entries become std::string here, so duplicates are found by their text and not by pointer.
  const std::set<std::string> listed(std::begin(kExportedFunctions), std::end(kExportedFunctions));
  // The set merges equal names, so one repeated entry makes it one smaller than the array.
  ASSERT_EQ(listed.size(), std::size(kExportedFunctions)) << "a name is listed twice";
  // The total is pinned separately, so adding or removing an entry in the table means changing
  // this number as well.
  ASSERT_EQ(listed.size(), 219u);

  std::string error;
  // The path is joined by literal concatenation, so LMVX_BINARY_DIR must expand to a string
  // literal.
  const std::set<std::string> symbols = DefinedDynamicSymbols(ReadWhole(LMVX_BINARY_DIR "/libLumivex.so"), error);
  // Fatal on purpose: the set is empty after a parse error, and going on would report each listed
  // name as missing and bury the real cause.
  ASSERT_EQ(error, "");
  std::set<std::string> exported;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // Exports without the prefix, such as C++ symbols, are left out and do not fail the test.
  for (const std::string& name : symbols)
    if (name.rfind("lmvx_", 0) == 0) exported.insert(name);

  // Not fatal, so one run shows both directions. A renamed function appears in both: its old name
  // here, its new name in the check below.
  EXPECT_EQ(Difference(listed, exported), std::vector<std::string>{})
      << "listed but not exported:\n" << Lines(Difference(listed, exported));
  EXPECT_EQ(Difference(exported, listed), std::vector<std::string>{})
      << "exported but not listed:\n" << Lines(Difference(exported, listed));
}

}  // namespace
}  // namespace lmvx::test

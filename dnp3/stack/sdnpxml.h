// The XML device profile: the stack writes the document, the program gives its values through
// the callbacks below. Each callback appends {element, value} pairs to `items` for one section
// (or one point) and returns false when it has none to give; the stack writes each pair as
//   <element><currentValue><value>value</value></currentValue></element>
// inside the section's element, with the text escaped.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "dnp3/stack/dnp_types.h"

struct SdnpSession;
using DnpXmlItems = std::vector<std::pair<std::string, std::string>>;

bool sdnpdata_XmlGetDeviceConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetSerialConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetNetworkConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetOutstationConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetOutstationPerform(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetFieldConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetSecurityConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetBinOutGroupConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetAnlgInGroupConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetCntrGroupConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetFileConfig(void* handle, DnpXmlItems* items);
bool sdnpdata_XmlGetPointListDefinition(void* handle, DnpXmlItems* items);
// Points, with their number within their kind.
bool sdnpdata_XmlGetBinInPointConfig(void* point, u16 n, DnpXmlItems* items);
bool sdnpdata_XmlGetBinOutPointConfig(void* point, u16 n, DnpXmlItems* items);
bool sdnpdata_XmlGetCntrPointConfig(void* point, u16 n, DnpXmlItems* items);
bool sdnpdata_XmlGetAnlgInPointConfig(void* point, u16 n, DnpXmlItems* items);
bool sdnpdata_XmlGetAnlgOutPointConfig(void* point, u16 n, DnpXmlItems* items);
// The files the outstation describes, index 0 on; false after the last.
bool sdnpdata_XmlGetPerFileConfig(void* handle, u16 index, DnpXmlItems* items);

// The document for the session's database, and its size in bytes.
std::string sdnpxml_document(SdnpSession* session);
u32 sdnpxml_documentSize(SdnpSession* session);

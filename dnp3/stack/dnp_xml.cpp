// The XML device profile document: the configuration sections, the point lists and the files,
// filled from the database's XML callbacks.
#include <string>

#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/sdnpxml.h"

namespace {

// Appends `text` with the five XML special characters replaced by entities, so a value such as a<b
// becomes a&lt;b and cannot break the markup.
void Escaped(std::string& out, const std::string& text) {
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would compare as
        // negative and be dropped. A carriage return is dropped as well.
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n') out += ch;  // no control bytes
    }
  }
}

// Only the value is escaped. The name goes into both tags as it comes, so the callbacks must
// supply valid element names.
void Items(std::string& out, const DnpXmlItems& items, const std::string& indent) {
  for (const auto& [name, value] : items) {
    out += indent + "<" + name + "><currentValue><value>";
    Escaped(out, value);
    out += "</value></currentValue></" + name + ">\n";
  }
}

using SectionFn = bool (*)(void*, DnpXmlItems*);
struct Section {
  const char* element;
  SectionFn get;
};
// The table order is the order of the sections in the document.
constexpr Section kSections[] = {
    {"deviceConfig", sdnpdata_XmlGetDeviceConfig},
    {"serialConfig", sdnpdata_XmlGetSerialConfig},
    {"networkConfig", sdnpdata_XmlGetNetworkConfig},
    {"outstationConfig", sdnpdata_XmlGetOutstationConfig},
    {"outstationPerformance", sdnpdata_XmlGetOutstationPerform},
    {"fieldConfig", sdnpdata_XmlGetFieldConfig},
    {"securityConfig", sdnpdata_XmlGetSecurityConfig},
    {"binaryOutputGroupConfig", sdnpdata_XmlGetBinOutGroupConfig},
    {"analogInputGroupConfig", sdnpdata_XmlGetAnlgInGroupConfig},
    {"counterGroupConfig", sdnpdata_XmlGetCntrGroupConfig},
    {"fileConfig", sdnpdata_XmlGetFileConfig},
    {"pointListDefinition", sdnpdata_XmlGetPointListDefinition},
};

using PointFn = bool (*)(void*, u16, DnpXmlItems*);
// `quantity` and `get_point` take the database handle, while `get` takes the point handle that
// `get_point` returned.
struct PointList {
  const char* list;
  const char* element;
  u16 (*quantity)(void*);
  void* (*get_point)(void*, u16);
  PointFn get;
};
constexpr PointList kPointLists[] = {
    {"binaryInputPoints", "binaryInput", sdnpdata_binInQuantity, sdnpdata_binInGetPoint,
     sdnpdata_XmlGetBinInPointConfig},
    {"binaryOutputPoints", "binaryOutput", sdnpdata_binOutQuantity, sdnpdata_binOutGetPoint,
     sdnpdata_XmlGetBinOutPointConfig},
    {"counterPoints", "counter", sdnpdata_binCntrQuantity, sdnpdata_binCntrGetPoint, sdnpdata_XmlGetCntrPointConfig},
    {"analogInputPoints", "analogInput", sdnpdata_anlgInQuantity, sdnpdata_anlgInGetPoint,
     sdnpdata_XmlGetAnlgInPointConfig},
    {"analogOutputPoints", "analogOutput", sdnpdata_anlgOutQuantity, sdnpdata_anlgOutGetPoint,
     sdnpdata_XmlGetAnlgOutPointConfig},
};

}  // namespace

// Without a session the handle is null: the section and file callbacks are still called with it,
// but the point lists come out empty.
std::string sdnpxml_document(SdnpSession* s) {
  void* db = s ? s->db : nullptr;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DNP3DeviceProfileDocument>\n <ReferenceDevice>\n";
  out += "  <configuration>\n";
  for (const Section& sec : kSections) {
    DnpXmlItems items;
    // A section without values is left out entirely, unlike a point list, whose element is written
    // even when empty.
    if (!sec.get(db, &items)) continue;
    out += std::string("   <") + sec.element + ">\n";
    Items(out, items, "    ");
    out += std::string("   </") + sec.element + ">\n";
  }
  out += "  </configuration>\n  <database>\n";
  for (const PointList& pl : kPointLists) {
    const u16 n = db ? pl.quantity(db) : 0;
    out += std::string("   <") + pl.list + ">\n";
    for (u16 i = 0; i < n; ++i) {
      DnpXmlItems items;
      void* point = pl.get_point(db, i);
      // Skipped points leave gaps in the numbering, which is why each element carries its own
      // index: if point 1 of 3 is missing, 0 and 2 are written.
      if (!point || !pl.get(point, i, &items)) continue;
      out += std::string("    <") + pl.element + ">\n     <index>" + std::to_string(i) + "</index>\n";
      Items(out, items, "     ");
      out += std::string("    </") + pl.element + ">\n";
    }
    out += std::string("   </") + pl.list + ">\n";
  }
  out += "   <files>\n";
  DnpXmlItems items;
  // The callbacks append, so the comma expression empties `items` before each call; otherwise a
  // file would repeat the values of those before it. Only a false return ends the loop.
  for (u16 i = 0; items.clear(), sdnpdata_XmlGetPerFileConfig(db, i, &items); ++i) {
    out += "    <file>\n";
    Items(out, items, "     ");
    out += "    </file>\n";
  }
  out += "   </files>\n  </database>\n </ReferenceDevice>\n</DNP3DeviceProfileDocument>\n";
  return out;
}

// Builds the whole document just to measure it, so the size matches a later sdnpxml_document call
// only while the callbacks give the same values.
u32 sdnpxml_documentSize(SdnpSession* s) { return u32(sdnpxml_document(s).size()); }

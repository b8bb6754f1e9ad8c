// The values of the XML device profile: fixed ones, the identity texts of the channel record, the
// serial port's bit rate and the network's base port, and the points' names.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "dnp3/sdnp_cfg.h"
#include "dnp3/sdnp_file.h"
#include "dnp3/stack/sdnpxml.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

// Copies a fixed-size character field into a string. N is deduced from the array, so strnlen never
// reads past the field: a char[8] filled with eight characters and no terminator yields all eight,
// and a shorter text ends at its first zero byte. The argument must be a real array; a plain
// pointer does not compile.
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

std::string Num(double v) {
  // 17 significant digits are enough for a double to be read back unchanged. The longest text used
  // here, -DBL_MAX, prints as -1.7976931348623157e+308, which is 24 characters and fits with its
  // terminator.
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// Appends the index in decimal with no separator or padding: "counter" with 3 gives counter3.
std::string Named(const char* base, u16 n) { return base + std::to_string(n); }

}  // namespace

// The assignment replaces whatever the list held before, so a caller may reuse one list for
// several sections.
bool sdnpdata_XmlGetDeviceConfig(void*, DnpXmlItems* x) {
  *x = {{"vendorName", "DNP3 Stack Vendor"},
        {"deviceName", "Test Harness"},
        {"hardwareVersion", "n/a"},
        {"softwareVersion", "3.7.0"},
        {"documentVersionNumber", "1"},
        {"dnpLevelSupported", "1, 2, 3, 4"},
        {"configurationMethods", "XML via other transport mechanism; XML via protocol"},
        {"onlineXmlFileNames", "dnpDPCfg.xml readable"},
        {"offlineXmlFileNames", "dnpDP.xml readable; dnpDPCfg.xml readable"},
        {"connectionsSupported", "serial; network"}};
  return true;
}

bool sdnpdata_XmlGetSerialConfig(void*, DnpXmlItems* x) {
  // Without the parameter block the rate is reported as 0 and the section is still produced. The
  // stored rate goes through LeGet32, whereas the port below goes through BeGet16, so the two
  // accessors must not be swapped.
  const u32 baud = SYS_PARA_ADDR ? LeGet32(SYS_PARA_ADDR->us[1].baud) : 0;
  *x = {{"portName", "COM1"},
        {"serialParameters", "asynchronous"},
        {"baudRate", std::to_string(baud)},
        {"flowControl", "none"},
        {"supportsCollisionAvoidance", "no"},
        {"interCharacterTimeout", "not checked"},
        {"interCharacterGap", "none"}};
  return true;
}

bool sdnpdata_XmlGetNetworkConfig(void*, DnpXmlItems* x) {
  // Only the first network entry is consulted; without the parameter block the port becomes 0.
  const u16 port = SYS_PARA_ADDR ? BeGet16(SYS_PARA_ADDR->net[0].net_port) : 0;
  // One port text serves four items below: the TCP listen port, the remote TCP port and two of the
  // UDP destinations, so these cannot differ from one another.
  const std::string p = std::to_string(port);
  *x = {{"portName", "DNP3"},
        {"typeOfEndPoint", "dual end point (listening and initiating)"},
        {"tcpConnectionEstablishment", "based on IP address"},
        {"ipAddressOfRemoteDevice", "*.*.*.*"},
        {"tcpListenPort", p},
        {"tcpPortOfRemoteDevice", p},
        {"localUDPPort", "let system choose"},
        {"destinationUDPPort", p},
        {"destinationUDPPortForUnsolicitedNullResponses", p},
        {"destinationUDPPortForResponses", "use source port"},
        {"multipleMasterConnections", "based on IP address"},
        {"timeSynchronization", "LAN procedure"}};
  return true;
}

bool sdnpdata_XmlGetOutstationConfig(void*, DnpXmlItems* x) {
  *x = {{"timeSyncRequired", "periodically"},
        {"timeSyncPeriod", "1800"},
        {"deviceTroubleBit", "never used"},
        {"eventBufferOverflowBehavior", "per Object Group"},
        {"eventBufferOrganization", "per Object Group"},
        {"settingsPreservedThroughDeviceReset", "none"}};
  return true;
}

bool sdnpdata_XmlGetOutstationPerform(void*, DnpXmlItems* x) {
  *x = {{"maxTimeBaseDrift", "Operating System Function"},
        {"outstationSetsIIN14", "at start-up; periodically, every 10800 s"},
        {"referenceErrorViaDNP", "Operating System Function"},
        {"delayMeasurementError", "Operating System Function"},
        {"responseTime", "500"},
        {"startupToIIN14", "0"},
        {"binaryOrDoubleBitEventErrorRate", "200"},
        {"nonBinaryOrDoubleBitEventErrorRate", "200"}};
  return true;
}

// Built item by item because part of it is optional: without a channel record the location, id and
// name items are left out altogether, while the serial number item is present in either case.
bool sdnpdata_XmlGetFieldConfig(void*, DnpXmlItems* x) {
  // The items below are appended, so entries left from an earlier use of the list have to go
  // first.
  x->clear();
  if (const SdnpChnlCfg* c = sdnp_chnl_cfg()) {
    // Held while the three texts are copied out of the record, and released at the end of this
    // block, before the serial number is read.
    std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
    x->push_back({"outstationLocation", FieldText(c->OTHER.LocationName)});
    x->push_back({"outstationId", FieldText(c->OTHER.OutStationID)});
    x->push_back({"outstationName", FieldText(c->OTHER.OutStationName)});
  }
  // Eight bytes are copied at most, so the ninth stays zero and ends the text. With no hardware
  // information the array stays all zero and the item is an empty string.
  char serial[9] = {};
  if (HARD_INFO_ADDR) std::memcpy(serial, HARD_INFO_ADDR, 8);
  x->push_back({"deviceSerialNumber", FieldText(serial)});
  return true;
}

bool sdnpdata_XmlGetSecurityConfig(void*, DnpXmlItems* x) {
  *x = {{"TLSCipherSuites", "none"},
        {"changeCipherRequestTimeout", "not applicable"},
        {"numberCASupported", "0"},
        {"certificateRevocationCheckTime", "not applicable"}};
  return true;
}

bool sdnpdata_XmlGetBinOutGroupConfig(void*, DnpXmlItems* x) {
  *x = {{"minimumPulseTime", "fixed 0"}, {"maximumPulseTime", "fixed 2147483647"}, {"commandEvents", "on success"}};
  return true;
}

bool sdnpdata_XmlGetAnlgInGroupConfig(void*, DnpXmlItems* x) {
  *x = {{"analogDeadbandAssignments", "configurable via DNP3"}, {"analogDeadbandAlgorithm", "simple"}};
  return true;
}

// The 32-bit width stated here has to agree with the roll-over value given for each counter point,
// 4294967295, which is 2^32 - 1.
bool sdnpdata_XmlGetCntrGroupConfig(void*, DnpXmlItems* x) {
  *x = {{"counterRollOver", "32 bits"}, {"countersFrozen", "master request"}};
  return true;
}

bool sdnpdata_XmlGetFileConfig(void*, DnpXmlItems* x) {
  *x = {{"fileAuthentication", "sometimes"},
        {"fileAuthenticationNote", "if authentication key, name, and password are configured"},
        {"fileAppendMode", "always"},
        {"permissionsSupport",
         "owner read, write, execute; group read, write, execute; world read, write, execute"}};
  return true;
}

// These answers are constants; the point database is not consulted.
bool sdnpdata_XmlGetPointListDefinition(void*, DnpXmlItems* x) {
  *x = {{"binaryInputs", "configurable"},      {"doubleBitInputs", "configurable"},
        {"binaryOutputs", "configurable"},     {"counters", "configurable"},
        {"analogInputs", "configurable"},      {"analogOutputs", "configurable"},
        {"sequentialFiles", "configurable"},   {"prototypes", "configurable"},
        {"dataSets", "configurable"},          {"octetStrings", "configurable"},
        {"virtualTerminals", "configurable"}};
  return true;
}

// The index only shapes the name and is not compared with the number of points: any n is answered
// with true, so the result does not tell a caller where the points end.
bool sdnpdata_XmlGetBinInPointConfig(void*, u16 n, DnpXmlItems* x) {
  *x = {{"name", Named("binaryInput", n)}, {"state0Name", "off"}, {"state1Name", "on"}};
  return true;
}

bool sdnpdata_XmlGetBinOutPointConfig(void*, u16 n, DnpXmlItems* x) {
  *x = {{"name", Named("binaryOutput", n)},
        {"minimumPulseWidth", "0.0"},
        {"maximumPulseWidth", "4294967295.0"},
        {"state0Name", "off"},
        {"state1Name", "on"}};
  return true;
}

bool sdnpdata_XmlGetCntrPointConfig(void*, u16 n, DnpXmlItems* x) {
  *x = {{"name", Named("counter", n)}, {"counterRollOver", "4294967295"}};
  return true;
}

namespace {
// Shared by analog inputs and outputs, which differ only in the name's base. The transmitted range
// is the whole finite range of a double, so no point has limits of its own here.
void AnalogPoint(const char* base, u16 n, DnpXmlItems* x) {
  *x = {{"name", Named(base, n)},
        {"minTransmittedValue", Num(-DBL_MAX)},
        {"maxTransmittedValue", Num(DBL_MAX)},
        {"scaleOffset", "0.0"},
        {"scaleFactor", "0.0"},
        {"resolution", "0.0"},
        {"units", "n/a"}};
}
}  // namespace

bool sdnpdata_XmlGetAnlgInPointConfig(void*, u16 n, DnpXmlItems* x) {
  AnalogPoint("analogInput", n, x);
  return true;
}

// Index 7 is named analogOutput7; all other items equal those of an analog input.
bool sdnpdata_XmlGetAnlgOutPointConfig(void*, u16 n, DnpXmlItems* x) {
  AnalogPoint("analogOutput", n, x);
  return true;
}

bool sdnpdata_XmlGetPerFileConfig(void*, u16 index, DnpXmlItems* x) {
  // The list has a single file, at index 0. Any other index returns false and leaves the caller's
  // list untouched.
  if (index != 0) return false;
  // Reading it takes a key like every other file.
  *x = {{"fileName", kSdnpProfileName},
        {"eventClass", "none"},
        {"readAuthenticateRequired", "yes"},
        {"writeAuthenticateRequired", "yes"},
        {"deleteAuthenticateRequired", "yes"},
        {"description", "DNP3 Device Profile"}};
  return true;
}

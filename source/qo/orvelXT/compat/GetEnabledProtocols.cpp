/*
 * Decides which of the two networking stacks may be used by gathering reasons to disable each one.
 * Global switches are read first, then those under the prefix of the service class, and the check
 * for the classic library's file comes last. Two disable flags run through these steps, can only
 * go from false to true, and are inverted at the end.
 */
#include "qo/orvelXT/compat/GetEnabledProtocols.h"

#include "qo/vok/CompareNoCase.h"
#include "qo/vok/osdep/INIFileManager.h"
#include "qo/vok/osdep/OutputReleaseAssertion.h"
#include "qo/vok/osdep/Path.h"
#include "qo/vok/osdep/SharedLibrary.h"

namespace qo {
namespace orvelXT {
namespace compat {

namespace {

const char* const kFile = "qo/orvelXT/compat/GetEnabledProtocols";
const int kLineAllDisabled = 181;
const char* const kSection = "orvel";

struct ClassPrefix {
  const vok::WChar* serviceClass;
  const char* prefix;
};

// In the order tested.
const ClassPrefix kPrefixes[] = {
    {u"CLASSADS", "QMADS"},
    {u"PROCESS", "RZV"},
    {u"CONTROLENV_BROWSER", "RZV"},
    {u"CONTROLENV_REALTIME", "RZV"},
    {u"SECURITY_DOMAIN", "Domain"},
    {u"AlarmServer", "AlarmServer"},
    {u"QO_REQUEST_PROCESSOR", "RequestProcessor"},
    {u"TimeSync", "TimeSynch"},
};

// A switch once set stays set: a later key can only set it.
void ReadSwitch(vok::osdep::INIFileManager& ini, const vok::NString& key, bool& disabled) {
  if (disabled) return;
  bool value = false;
  // A failed read or a value of false leaves the flag alone, so a class key set to false cannot
  // undo a Global key set to true.
  if (ini.getBool(ini.section(), key, value) && value) disabled = true;
}

void ReadPrefixSwitches(vok::osdep::INIFileManager& ini, const char* prefix, bool& disableClassic,
                        bool& disableXT) {
  ReadSwitch(ini, vok::NString(prefix) + vok::NString(".DisableOrvel"), disableClassic);
  ReadSwitch(ini, vok::NString(prefix) + vok::NString(".DisableOrvelXT"), disableXT);
}

bool LibraryMissing(const vok::WChar* name) {
  return !vok::osdep::IsFile(SystemLibraryPath(vok::WString(name)));
}

}  // namespace

const char* ServiceClassPrefix(const vok::WChar* serviceClass) {
  if (serviceClass == nullptr) return nullptr;
  // Classes may share a prefix: PROCESS and CONTROLENV_BROWSER both give RZV and so read the same
  // keys.
  for (const ClassPrefix& entry : kPrefixes) {
    if (vok::CompareNoCase(serviceClass, entry.serviceClass) == 0) return entry.prefix;
  }
  return nullptr;
}

vok::WString SystemLibraryPath(const vok::WString& name) {
  vok::WString path;
  vok::osdep::JoinPath(path, vok::osdep::SharedLibrary::defaultDirectory(),
                       vok::osdep::SharedLibrary::addDefaultExtension(name));
  return path;
}

vok::NString ConfigurationFileName() { return vok::NString("/qo-rt.ini"); }

void GetEnabledProtocols(const vok::WChar* serviceClass, bool& classicEnabled, bool& xtEnabled) {
  vok::osdep::INIFileManager ini(ConfigurationFileName(), vok::NString(kSection));
  bool disableClassic = false;
  bool disableXT = false;
  ReadPrefixSwitches(ini, "Global", disableClassic, disableXT);

  const char* prefix = ServiceClassPrefix(serviceClass);
  if (prefix != nullptr) {
    // RZV classes get two extra tests: the XT key also counts when it reads as a number above 0,
    // and classic additionally needs the file of qmobenv_impl.
    if (vok::CompareNoCase(prefix, "RZV") == 0) {
      if (!disableXT) {
        vok::u32 value = 0;
        if (ini.getU32(ini.section(), vok::NString("RZV.DisableOrvelXT"), value) && value > 0) {
          disableXT = true;
        }
      }
      if (!disableClassic) disableClassic = LibraryMissing(u"qmobenv_impl");
    }
    ReadPrefixSwitches(ini, prefix, disableClassic, disableXT);
  }
  // Applies with or without a prefix, but the file is looked for only while no earlier step has
  // disabled classic.
  if (!disableClassic) disableClassic = LibraryMissing(u"qmsock_impl");

  classicEnabled = !disableClassic;
  xtEnabled = !disableXT;
  // The fallback does not ask why classic was disabled: a missing file is overridden just like a
  // switch.
  if (!classicEnabled && !xtEnabled) {
    vok::osdep::OutputReleaseAssertion("0", "you should not disable all protocol modes", kFile,
                                       kLineAllDisabled);
    classicEnabled = true;
  }
}

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

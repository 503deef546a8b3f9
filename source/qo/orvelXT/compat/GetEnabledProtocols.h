// Which networking stacks the socket layer may use: switches in the
// controller's "/qo-rt.ini" (section "orvel"), optionally narrowed by a
// service class, and whether the classic library's files are installed.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"

namespace qo {
namespace orvelXT {
namespace compat {

// serviceClass may be null (global switches only). Never both false: with
// both disabled a release assertion is reported and classic is enabled.
void GetEnabledProtocols(const vok::WChar* serviceClass, bool& classicEnabled, bool& xtEnabled);

// The configuration-key prefix of a service class (letter case ignored);
// null for a null or unlisted class.
const char* ServiceClassPrefix(const vok::WChar* serviceClass);

// name in the system directory "/c/qo-rt/system", with ".out" added when it
// has no extension.
vok::WString SystemLibraryPath(const vok::WString& name);

// "/qo-rt.ini".
vok::NString ConfigurationFileName();

}  // namespace compat
}  // namespace orvelXT
}  // namespace qo

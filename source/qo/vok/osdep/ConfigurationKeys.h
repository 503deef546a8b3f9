// Every configuration file, section and key the module reads, with the
// default its reader keeps when the key is missing or malformed.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {
namespace osdep {
namespace config {

// The controller-wide file.
constexpr char kRuntimeIniPath[] = "/qo-rt.ini";

// Release assertions and unexpected-exception reports, read once at load.
constexpr char kReleaseAssertSection[] = "ZFW";
constexpr char kShowReleaseAssertsKey[] = "ShowReleaseAsserts";
constexpr bool kShowReleaseAssertsDefault = false;

// Host information: seconds the list of local adapters is kept.
constexpr char kSharedSection[] = "Shared";
constexpr char kLocalAdapterCacheTimeoutKey[] = "LocalAdapterCacheTimeoutSeconds";
constexpr u32 kLocalAdapterCacheTimeoutDefault = 10;

// Protocol selection: booleans named "Global" or a service category followed
// by one of the suffixes, and one unsigned switch (non-zero disables).
constexpr char kOrvelSection[] = "orvel";
constexpr char kOrvelGlobalPrefix[] = "Global";
constexpr char kDisableOrvelSuffix[] = ".DisableOrvel";
constexpr char kDisableOrvelXTSuffix[] = ".DisableOrvelXT";
constexpr bool kDisableOrvelDefault = false;
constexpr char kRzvDisableOrvelXTKey[] = "RZV.DisableOrvelXT";
constexpr u32 kRzvDisableOrvelXTDefault = 0;

// The deployment framework's own file: its directory and name.
constexpr char kConfigDirectory[] = "/c/qo-rt/config/";
constexpr char kDeploymentFrameworkIni[] = "DeploymentFramework.ini";
constexpr char kGeneralSection[] = "General";
constexpr char kDefaultSendTimeoutKey[] = "DefaultSendTimeout";
constexpr u32 kDefaultSendTimeoutDefault = 40;  // seconds

}  // namespace config
}  // namespace osdep
}  // namespace vok
}  // namespace qo

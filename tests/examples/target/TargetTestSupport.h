// Items as the module's network endpoint sends them, for the target's tests:
// the assembly's XML comes from the module's own writer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "DeployPacket.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/endpoint/host/CAssemblyHostNetworkEndPoint.h"
#include "qo/deploy/endpoint/host/HandlerIds.h"
#include "qo/vok/OutputBuffer.h"
#include "testing/WideText.h"
#include "vexo/vexo_host_end.h"

namespace target_test {

// Used by Item() for both the packet's handler and the one in the XML, so that the two agree.
const _GUID kSomeHandler = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

using testing_support::Wide;

// Builds a package through the module's own interface and returns its XML as bytes. An empty
// destination leaves the path unset instead of setting an empty one.
inline std::string PackageXml(const std::string& identity, const _GUID& handler,
                              const std::string& destination) {
  IuxAssembly* package = nullptr;
  EXPECT_EQ(S_OK, CreateAssemblyPackage(&package));
  EXPECT_EQ(S_OK, package->SetIdentity(Wide(identity).c_str()));
  EXPECT_EQ(S_OK, package->SetName(Wide(identity + " name").c_str()));
  EXPECT_EQ(S_OK, package->SetHandlerId(handler));
  if (!destination.empty()) {
    EXPECT_EQ(S_OK, package->SetDestinationPath(Wide(destination).c_str()));
  }
  qo::vok::MemBufferOutputBuffer out(256);
  EXPECT_EQ(S_OK, qo::deploy::WritePackageToXML(package, 2, out));
  package->Release();
  // Copied out because the buffer ends with this function.
  return std::string(reinterpret_cast<const char*>(out.buffer().data()), out.buffer().size());
}

// The resource may stay empty, as it does for queries and uninstalls.
inline vexo_target::DeployItem Item(uint32_t kind, const std::string& identity,
                                    const _GUID& transaction, const std::string& resource = "") {
  vexo_target::DeployItem item;
  item.handler = kSomeHandler;
  item.kind = kind;
  item.transaction = transaction;
  item.xml = PackageXml(identity, kSomeHandler, "");
  item.resource = resource;
  return item;
}

// The master-registry pseudo-assembly of an endpoint named name.
inline vexo_target::DeployItem RegistryItem(uint32_t kind, const std::string& name,
                                            const _GUID& transaction, const std::string& xml = "") {
  vexo_target::DeployItem item;
  item.handler = qo::deploy::handlers::file::kHandlerId;
  item.kind = kind;
  item.transaction = transaction;
  // The identity is the endpoint's name, so registries of different endpoints stay apart although
  // they share this destination path.
  item.xml = PackageXml(name, item.handler, "*Config*/masterRegistry.xml");
  item.resource = xml;
  return item;
}

// A transaction command of the "Utility Assembly".
inline vexo_target::DeployItem Command(uint32_t kind, const _GUID& transaction,
                                       const std::string& resource = "") {
  vexo_target::DeployItem item;
  item.handler = qo::deploy::handlers::utility::kHandlerId;
  item.kind = kind;
  item.transaction = transaction;
  // The XML is the same for every command; what is to be done is told by kind alone.
  item.xml = PackageXml("Utility Assembly", item.handler, "");
  // Carries the command's argument, if it has one: the client's GUID for a lock, or a list of
  // identities when updated signatures are removed.
  item.resource = resource;
  return item;
}

}  // namespace target_test

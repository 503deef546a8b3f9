/*
 * Pulls three properties out of an item's XML as UTF-8. ReadAssemblyText lets the module's parser
 * build assembly objects, reads the first through Property and releases them all. Utf8 does the
 * conversion in two passes, measuring first and then filling a string of that size.
 */
#include "AssemblyText.h"

#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/WideToUtf8.h"

namespace vexo_target {
namespace {

typedef HRESULT (IuxAssembly::*TextGetter)(VEXO_WCHAR**);

std::string Property(IuxAssembly* assembly, TextGetter get) {
  VEXO_WCHAR* text = nullptr;
  std::string out;
  if ((assembly->*get)(&text) == S_OK) out = Utf8(text);
  // Runs after a failed getter too, with the pointer then still null unless the getter set it.
  FreeWideString(text);
  return out;
}

}  // namespace

std::string Utf8(const char16_t* text) {
  if (text == nullptr) return std::string();
  const char16_t* end = text;
  while (*end != 0) ++end;
  std::string out(qo::vok::WideToUtf8Length(text, end, 0xFFFFFFFFu), '\0');
  if (!out.empty()) {
    auto* dst = reinterpret_cast<qo::vok::u8*>(&out[0]);
    qo::vok::ConvertWideToUtf8(text, end, dst, dst + out.size());
  }
  return out;
}

bool ReadAssemblyText(const std::string& xml, AssemblyText& out) {
  qo::vok::Vector<IuxAssembly*> assemblies;
  qo::vok::WString registryName;
  if (xml.empty() ||
      qo::deploy::handlers::XMLAssemblyParser::ParseMasterRegistry(
          xml.data(), static_cast<qo::vok::i32>(xml.size()), &assemblies, &registryName) != S_OK)
    return false;
  const bool found = assemblies.size() != 0;
  if (found) {
    out.identity = Property(assemblies[0], &IuxAssembly::GetIdentity);
    out.name = Property(assemblies[0], &IuxAssembly::GetName);
    out.destinationPath = Property(assemblies[0], &IuxAssembly::GetDestinationPath);
  }
  // Every parsed assembly holds a reference, including those not read, and the properties must be
  // copied before this.
  for (IuxAssembly* assembly : assemblies) assembly->Release();
  return found;
}

}  // namespace vexo_target

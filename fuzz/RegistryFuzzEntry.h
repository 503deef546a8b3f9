// One run of the master-registry reader over arbitrary bytes, shared by the
// libFuzzer target and the corpus replay test. Returns false when a property
// that must hold for any input is broken; memory faults and leaks are left to
// the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <exception>
#include <string>
#include <vector>

#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/deploy/handlers/XMLAssemblyParser.h"
#include "qo/vok/AllocWideString.h"
#include "qo/vok/OutputBuffer.h"
#include "qo/vok/StringBase.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace registryfuzz {

using qo::deploy::handlers::XMLAssemblyParser;

// A package's fields as plain values.
struct Fields {
  std::u16string identity, name, owner, signature, version, destinationPath;
  GUID handler;
  std::vector<std::u16string> dependencies;
  std::vector<uint8_t> metadata;
  bool ok = true;

  bool operator==(const Fields& o) const {
    return identity == o.identity && name == o.name && owner == o.owner &&
           signature == o.signature && version == o.version &&
           destinationPath == o.destinationPath && handler.Data1 == o.handler.Data1 &&
           handler.Data2 == o.handler.Data2 && handler.Data3 == o.handler.Data3 &&
           std::u16string(handler.Data4, handler.Data4 + 8) ==
               std::u16string(o.handler.Data4, o.handler.Data4 + 8) &&
           dependencies == o.dependencies && metadata == o.metadata && ok && o.ok;
  }
};

inline std::u16string Take(qo::vok::WChar* s, bool& ok) {
  if (s == nullptr) {
    ok = false;
    return std::u16string();
  }
  std::u16string text(s);
  FreeWideString(s);
  return text;
}

inline Fields Read(IuxAssembly* p) {
  Fields f;
  qo::vok::WChar* s = nullptr;
  f.ok = p->GetIdentity(&s) == S_OK;
  f.identity = Take(s, f.ok);
  f.ok = p->GetName(&s) == S_OK && f.ok;
  f.name = Take(s, f.ok);
  f.ok = p->GetOwner(&s) == S_OK && f.ok;
  f.owner = Take(s, f.ok);
  f.ok = p->GetSignature(&s) == S_OK && f.ok;
  f.signature = Take(s, f.ok);
  f.ok = p->GetVersion(&s) == S_OK && f.ok;
  f.version = Take(s, f.ok);
  f.ok = p->GetDestinationPath(&s) == S_OK && f.ok;
  f.destinationPath = Take(s, f.ok);
  f.ok = p->GetHandlerId(&f.handler) == S_OK && f.ok;
  qo::vok::WChar** list = nullptr;
  uint32_t count = 0;
  f.ok = p->GetDependencies(&list, &count) == S_OK && f.ok;
  for (uint32_t i = 0; i < count; ++i) f.dependencies.push_back(Take(list[i], f.ok));
  free(list);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  f.ok = p->GetCustomMetaData(&data, &size) == S_OK && f.ok;
  if (size != 0 && data != nullptr) f.metadata.assign(data, data + size);
  free(data);
  return f;
}

struct Outcome {
  HRESULT hr = E_FAIL;
  std::u16string name;
  std::vector<Fields> packages;
  bool consistent = true;

  bool operator==(const Outcome& o) const {
    return hr == o.hr && name == o.name && packages == o.packages;
  }
};

// One parse; the packages are read, checked to carry one reference each,
// and released.
inline Outcome Run(const char* text, size_t size, const XMLAssemblyParser::FeedOptions& options,
                   qo::vok::Vector<IuxAssembly*>* keep = nullptr) {
  Outcome out;
  qo::vok::Vector<IuxAssembly*> list;
  qo::vok::WString name;
  out.hr = XMLAssemblyParser::ParseMasterRegistry(text, static_cast<int32_t>(size), &list, &name,
                                                  options, nullptr);
  out.name.assign(name.begin(), name.end());
  if (out.hr != S_OK && (!list.empty() || !name.empty())) out.consistent = false;
  for (IuxAssembly* p : list) {
    p->AddRef();
    if (p->Release() != 1) out.consistent = false;
    out.packages.push_back(Read(p));
    if (keep != nullptr) {
      keep->push_back(p);
    } else {
      p->Release();
    }
  }
  return out;
}

// Characters that an XML parser turns into spaces in attribute values when
// they stand there as themselves, which is how the writer writes them.
inline bool HasNormalisedWhitespace(const std::u16string& s) {
  for (char16_t c : s) {
    if (c == u'\t' || c == u'\n' || c == u'\r') return true;
  }
  return false;
}

inline bool SurvivesWriting(const Outcome& o) {
  if (HasNormalisedWhitespace(o.name)) return false;
  for (const Fields& f : o.packages) {
    for (const std::u16string* s :
         {&f.identity, &f.name, &f.owner, &f.signature, &f.version, &f.destinationPath}) {
      if (HasNormalisedWhitespace(*s)) return false;
    }
    for (const std::u16string& d : f.dependencies) {
      if (HasNormalisedWhitespace(d)) return false;
    }
  }
  return true;
}

// What was read, written as a master registry and read again, is the same,
// wherever the writer accepts it.
inline bool RoundTrips(const char* text, size_t size, const Outcome& first) {
  qo::vok::Vector<IuxAssembly*> packages;
  const Outcome again = Run(text, size, XMLAssemblyParser::FeedOptions(), &packages);
  bool ok = again == first;
  if (ok && SurvivesWriting(first)) {
    try {
      qo::vok::MemBufferOutputBuffer out(0);
      const qo::vok::WString name(first.name.c_str(), static_cast<uint32_t>(first.name.size()));
      if (qo::deploy::WritePackagesToXML(name, packages, 2, out) == S_OK) {
        const qo::vok::AutoBuffer& bytes = out.buffer();
        const Outcome back = Run(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                                 XMLAssemblyParser::FeedOptions());
        ok = back == first;
      }
    } catch (const std::exception&) {
      // The writer refuses what it cannot write (a control character, ...).
    }
  }
  for (IuxAssembly* p : packages) p->Release();
  return ok;
}

inline bool RegistryFuzzOne(const uint8_t* data, size_t size) {
  if (size > 0x10000) return true;
  const char* text = reinterpret_cast<const char*>(data);
  static const char empty[1] = {0};
  if (text == nullptr) text = empty;

  const Outcome first = Run(text, size, XMLAssemblyParser::FeedOptions());
  if (!first.consistent) return false;
  if (size == 0) return first.hr == VEXO_E_BAD_LENGTH;
  if (first.hr != S_OK && first.hr != VEXO_E_BAD_REGISTRY) return false;
  for (const Fields& f : first.packages) {
    if (!f.ok) return false;
  }

  // Where the chunks end changes nothing.
  XMLAssemblyParser::FeedOptions options;
  options.chunking = XMLAssemblyParser::Chunking::kSingleBuffer;
  if (!(Run(text, size, options) == first)) return false;
  options.chunking = XMLAssemblyParser::Chunking::kGrowing;
  options.reparseDeferral = false;
  if (!(Run(text, size, options) == first)) return false;
  options.chunking = XMLAssemblyParser::Chunking::kFixed;
  options.reparseDeferral = true;
  if (!(Run(text, size, options) == first)) return false;

  return first.hr != S_OK || RoundTrips(text, size, first);
}

}  // namespace registryfuzz

#include "qo/deploy/handlers/XMLAssemblyParser.h"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "qo/deploy/endpoint/host/AssemblyPackage.h"
#include "qo/deploy/endpoint/host/AssemblyXmlWriter.h"
#include "qo/vok/AutoBuffer.h"
#include "qo/vok/Exception.h"
#include "qo/vok/Guid.h"
#include "qo/vok/NumericCast.h"
#include "qo/vok/SixBitEncoding.h"
#include "qo/vok/Utf8ToWide.h"
#include "qo/vok/osdep/StringToInteger.h"

// Expat's switch for deferring the reparse of an unfinished token came with
// the fix for its quadratic parse of big tokens fed in small chunks
// (CVE-2023-52425; upstream 2.6.0, backported by distributions into older
// version numbers, so the version macros cannot tell). Where expat.h does not
// declare it, the template below is what the call finds and the reader takes
// the switch as missing.
namespace qo_expat_probe {
struct Absent {};
template <class... Args>
Absent XML_SetReparseDeferralEnabled(Args...) {
  return Absent();
}
inline bool Accepted(XML_Bool result) { return result == XML_TRUE; }
inline bool Accepted(Absent) { return false; }
}  // namespace qo_expat_probe

namespace qo {
namespace deploy {
namespace handlers {

using vok::i32;
using vok::u32;
using vok::u64;
using vok::WChar;
using vok::WString;
using vok::NString;

namespace {

const char* const kFile = "qo/deploy/handlers/XMLAssemblyParser";
// The reader's throw sites report the lines they stand on (__LINE__): the
// element handlers end every exception, so no caller reads them.

enum Kind : u32 {
  kDocument = 0,
  kMasterRegistry = 1,
  kAssemblies = 2,
  kAssembly = 3,
  kDependency = 4,
};

// The first letter sorts out most names without a call.
bool Named(const XML_Char* name, const char* wanted) {
  return name[0] == wanted[0] && std::strcmp(name, wanted) == 0;
}

// Whether the parser now defers reparsing; asks it to when on.
bool SetReparseDeferral(XML_Parser parser, bool on) {
  using namespace qo_expat_probe;
  const bool accepted = Accepted(XML_SetReparseDeferralEnabled(parser, on ? XML_TRUE : XML_FALSE));
  return accepted && on;
}

[[noreturn]] void ThrowNotFound(u32 line, const char* text) {
  vok::exception::Throw<vok::exception::NotFound2>(kFile, line, NString(text));
}

[[noreturn]] void ThrowInvalidOperation(u32 line, const char* text) {
  vok::exception::Throw<vok::exception::InvalidOperation2>(kFile, line, NString(text));
}

// A setter's result: out of memory as the standard exception, any other
// failure as the code it is.
void Check(HRESULT hr, u32 line) {
  if (hr == E_OUTOFMEMORY) vok::exception::Throw<std::bad_alloc>(vok::exception::kNoSite);
  if (FAILED(hr)) vok::exception::Throw<vok::exception::COMError>(kFile, line, hr);
}

class ExpatParser {
 public:
  ExpatParser() : parser_(XML_ParserCreate(nullptr)) {}
  ~ExpatParser() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  ExpatParser(const ExpatParser&) = delete;
  ExpatParser& operator=(const ExpatParser&) = delete;
  XML_Parser get() const { return parser_; }

 private:
  XML_Parser parser_;
};

}  // namespace

struct XMLAssemblyParser::ParseContext {
  ParseContext(vok::Vector<IuxAssembly*>* list, WString* registryName)
      : assemblies(list), current(nullptr), name(registryName), formatVersion(2) {}

  // The package of an Assembly element that never ended (the parse stopped
  // inside it) was never handed to the list.
  ~ParseContext() {
    if (current != nullptr) current->Release();
  }

  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  std::deque<u32> stack;
  vok::Vector<IuxAssembly*>* assemblies;
  IuxAssembly* current;
  WString* name;
  u32 formatVersion;

  // Beside the document's reading: set once a callback stopped the parser,
  // so that callbacks Expat still makes for the same tag do nothing; for
  // growing chunks, where the last reported tag ended; room for attribute
  // text as wide text.
  bool stopped = false;
  bool trackEnds = false;
  u64 lastTagEnd = 0;
  std::vector<WChar> scratch;
  std::vector<vok::u8> bytes;
};

namespace {

struct UserData {
  XML_Parser* parser;
  void* context;
};

}  // namespace

XMLAssemblyParser::WideText XMLAssemblyParser::AttributeToWide(ParseContext& context,
                                                                const XML_Char* text) {
  std::vector<WChar>& out = context.scratch;
  const std::size_t bytes = std::strlen(text);
  if (context.formatVersion < 2) {
    const WString converted(text, vok::NumericCast<u32>(bytes));
    out.assign(converted.begin(), converted.end());
    out.push_back(0);
    return WideText{out.data(), converted.length()};
  }
  // Registry text is mostly ASCII, which needs no decoding; the first other
  // byte hands the whole text to the UTF-8 decoder. Units never outnumber
  // bytes. The buffer only grows, so attributes of one document reuse it.
  if (out.size() < bytes + 1) out.resize(bytes + 1);
  WChar* const units = out.data();
  std::size_t n = 0;
  while (n < bytes && static_cast<unsigned char>(text[n]) < 0x80) {
    units[n] = static_cast<unsigned char>(text[n]);
    ++n;
  }
  if (n < bytes) {
    const vok::u8* p = reinterpret_cast<const vok::u8*>(text);
    n = vok::ConvertUtf8ToWide(p, p + bytes, units, units + bytes);
  }
  units[n] = 0;
  return WideText{units, static_cast<u32>(n)};
}

bool XMLAssemblyParser::SetMetaDataFromAscii(ParseContext& context, const XML_Char* text) {
  // The writer's 6-bit text is ASCII, which reads the same in every code page
  // and needs no conversion; anything else goes the general way.
  std::size_t length = 0;
  while (text[length] != 0) {
    if (static_cast<unsigned char>(text[length]) >= 0x80) return false;
    ++length;
  }
  const u32 n = vok::NumericCast<u32>(length);
  std::vector<vok::u8>& bytes = context.bytes;
  if (bytes.size() < vok::BinaryTextDecodedLength(n)) bytes.resize(vok::BinaryTextDecodedLength(n));
  const u32 size = vok::DecodeBinaryText(bytes.data(), text, n);
  Check(context.current->SetCustomMetaData(bytes.data(), size), __LINE__);
  return true;
}

void XMLAssemblyParser::StartAssembly(ParseContext& context, const XML_Char** attributes) {
  void* created = nullptr;
  if (FAILED(CAssemblyPackage::Create(&created))) {
    vok::exception::Throw<std::bad_alloc>(vok::exception::kNoSite);
  }
  context.current = static_cast<IuxAssembly*>(created);
  IuxAssembly* const package = context.current;
  bool haveIdentity = false;
  bool haveHandler = false;
  // Tested in the order the writer writes them.
  for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
    const XML_Char* const attribute = a[0];
    if (Named(attribute, kAttrnameCustomMetaData) && SetMetaDataFromAscii(context, a[1])) continue;
    const WideText value = AttributeToWide(context, a[1]);
    if (Named(attribute, kAttrnameIdentity)) {
      Check(package->SetIdentity(value.units), __LINE__);
      haveIdentity = true;
    } else if (Named(attribute, kAttrnameHandlerId)) {
      Check(package->SetHandlerId(vok::Guid(value.units, value.units + value.length)), __LINE__);
      haveHandler = true;
    } else if (Named(attribute, kAttrnameName)) {
      Check(package->SetName(value.units), __LINE__);
    } else if (Named(attribute, kAttrnameOwner)) {
      Check(package->SetOwner(value.units), __LINE__);
    } else if (Named(attribute, kAttrnameSignature)) {
      Check(package->SetSignature(value.units), __LINE__);
    } else if (Named(attribute, kAttrnameVersion)) {
      Check(package->SetVersion(value.units), __LINE__);
    } else if (Named(attribute, kAttrnameDestinationPath)) {
      Check(package->SetDestinationPath(value.units), __LINE__);
    } else if (Named(attribute, kAttrnameCustomMetaData)) {
      vok::AutoBuffer bytes;
      vok::DecodeBinaryText(bytes, NString(value.units, value.length));
      Check(package->SetCustomMetaData(bytes.data(), bytes.size()), __LINE__);
    }
  }
  if (!haveIdentity || !haveHandler) {
    ThrowNotFound(__LINE__, "Start Element: missing attribute in Assembly");
  }
}

void XMLAssemblyParser::OnStartElement(ParseContext& context, const XML_Char* name,
                                       const XML_Char** attributes) {
  const u32 top = context.stack.empty() ? kDocument : context.stack.back();
  switch (top) {
    case kDocument:
    case kMasterRegistry:
    case kAssemblies:
      if (Named(name, kTagnameAssembly)) {
        context.stack.push_back(kAssembly);
        StartAssembly(context, attributes);
        return;
      }
      if (top == kDocument && Named(name, kTagnameMasterRegistry)) {
        context.stack.push_back(kMasterRegistry);
        bool haveName = false;
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
          if (Named(a[0], kAttrnameName)) {
            const WideText text = AttributeToWide(context, a[1]);
            context.name->assign(text.units, text.length);
            haveName = true;
          } else if (Named(a[0], kAttrnameVersion)) {
            const WString text(a[1]);
            context.formatVersion =
                vok::osdep::StringToInteger<u32, WChar>(text.c_str(), text.length(), 10, false);
          }
        }
        if (!haveName) {
          ThrowNotFound(__LINE__, "Start Element: missing attribute in MasterRegistry");
        }
        return;
      }
      if (top == kDocument && Named(name, kTagnameAssemblies)) {
        context.stack.push_back(kAssemblies);
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
          if (Named(a[0], kAttrnameVersion)) {
            const WideText text = AttributeToWide(context, a[1]);
            context.formatVersion =
                vok::osdep::StringToInteger<u32, WChar>(text.units, text.length, 10, false);
          }
        }
        return;
      }
      ThrowInvalidOperation(__LINE__, "Start Element: invalid element name encountered");
    case kAssembly: {
      if (!Named(name, kTagnameDependency)) {
        ThrowInvalidOperation(__LINE__,
                              "Start Element: invalid element name encountered in Dependency");
      }
      context.stack.push_back(kDependency);
      for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        if (!Named(a[0], kAttrnameIdentity)) continue;
        const WideText identity = AttributeToWide(context, a[1]);
        const HRESULT hr = context.current->AddDependency(identity.units);
        if (hr == E_OUTOFMEMORY) vok::exception::Throw<std::bad_alloc>(vok::exception::kNoSite);
        if (hr == E_INVALIDARG) {
          vok::exception::Throw<vok::exception::InvalidArgument2>(
              kFile, __LINE__, NString("Start Element: invalid attribute value in Dependency"));
        }
        return;
      }
      ThrowNotFound(__LINE__, "Start Element: missing attribute in Dependency");
    }
    default:
      ThrowInvalidOperation(
          __LINE__,
          "Start Element: unknown value on stack, or value that should not have any sub-elements");
  }
}

void XMLAssemblyParser::OnEndElement(ParseContext& context) {
  if (context.stack.empty()) return;
  if (context.stack.back() == kAssembly && context.current != nullptr) {
    context.assemblies->push_back(context.current);
    context.current = nullptr;
  }
  context.stack.pop_back();
}

namespace {

// Where the tag being reported ends in the whole text.
u64 TagEnd(XML_Parser parser) {
  const XML_Index at = XML_GetCurrentByteIndex(parser);
  const int count = XML_GetCurrentByteCount(parser);
  if (at < 0) return 0;
  return static_cast<u64>(at) + static_cast<u64>(count > 0 ? count : 0);
}

}  // namespace

void XMLCALL XMLAssemblyParser::StartElement(void* userData, const XML_Char* name,
                                             const XML_Char** attributes) {
  UserData& data = *static_cast<UserData*>(userData);
  ParseContext& context = *static_cast<ParseContext*>(data.context);
  if (context.stopped) return;
  if (context.trackEnds) context.lastTagEnd = TagEnd(*data.parser);
  try {
    OnStartElement(context, name, attributes);
    return;
  } catch (const std::exception&) {
  } catch (...) {
    // Nothing may unwind through Expat's C frames.
  }
  context.stopped = true;
  XML_StopParser(*data.parser, XML_FALSE);
}

void XMLCALL XMLAssemblyParser::EndElement(void* userData, const XML_Char* /*name*/) {
  UserData& data = *static_cast<UserData*>(userData);
  ParseContext& context = *static_cast<ParseContext*>(data.context);
  if (context.stopped) return;
  if (context.trackEnds) context.lastTagEnd = TagEnd(*data.parser);
  try {
    OnEndElement(context);
    return;
  } catch (const std::exception&) {
  } catch (...) {
  }
  context.stopped = true;
  XML_StopParser(*data.parser, XML_FALSE);
}

u32 XMLAssemblyParser::NextChunkSize(Chunking chunking, u32 left, u32 pending) {
  if (chunking == Chunking::kSingleBuffer) return left;
  u32 n = kMaxParseSize;
  if (chunking == Chunking::kGrowing && pending > n) n = pending;
  return n < left ? n : left;
}

bool XMLAssemblyParser::ExpatDefersReparse() {
  ExpatParser parser;
  return parser.get() != nullptr && SetReparseDeferral(parser.get(), true);
}

HRESULT XMLAssemblyParser::ParseMasterRegistry(const char* text, i32 length,
                                               vok::Vector<IuxAssembly*>* assemblies,
                                               WString* name) {
  return ParseMasterRegistry(text, length, assemblies, name, FeedOptions(), nullptr);
}

HRESULT XMLAssemblyParser::ParseMasterRegistry(const char* text, i32 length,
                                               vok::Vector<IuxAssembly*>* assemblies,
                                               WString* name, const FeedOptions& options,
                                               FeedStats* stats) {
  if (assemblies == nullptr || name == nullptr) return VEXO_E_NULL_ARGUMENT;
  ParseContext context(assemblies, name);
  if (text == nullptr) return VEXO_E_NULL_ARGUMENT;
  if (length <= 0) return VEXO_E_BAD_LENGTH;

  ExpatParser expat;
  XML_Parser parser = expat.get();
  if (parser == nullptr) return VEXO_E_NO_RESOURCES;
  UserData data = {&parser, &context};
  XML_SetUserData(parser, &data);
  XML_SetElementHandler(parser, &XMLAssemblyParser::StartElement, &XMLAssemblyParser::EndElement);
  const bool defers = SetReparseDeferral(parser, options.reparseDeferral);
  Chunking chunking = options.chunking;
  if (chunking == Chunking::kForLinkedExpat) {
    chunking = defers ? Chunking::kFixed : Chunking::kGrowing;
  }
  context.trackEnds = chunking == Chunking::kGrowing;
  context.stack.push_back(kDocument);

  FeedStats counted;
  counted.chunking = chunking;
  const u32 total = static_cast<u32>(length);
  u32 fed = 0;
  bool parsed = false;
  for (;;) {
    const u32 pending = context.lastTagEnd < fed ? static_cast<u32>(fed - context.lastTagEnd) : 0;
    const u32 n = NextChunkSize(chunking, total - fed, pending);
    const bool final = n == total - fed;
    ++counted.calls;
    if (n > counted.largestChunk) counted.largestChunk = n;
    counted.lastChunk = n;
    if (XML_Parse(parser, text + fed, static_cast<int>(n), final ? 1 : 0) != XML_STATUS_OK) break;
    fed += n;
    if (final) {
      parsed = true;
      break;
    }
  }
  if (stats != nullptr) *stats = counted;
  if (parsed) return S_OK;

  for (IuxAssembly* package : *assemblies) package->Release();
  assemblies->clear();
  name->erase();
  return VEXO_E_BAD_REGISTRY;
}

}  // namespace handlers
}  // namespace deploy
}  // namespace qo

// Reads a target's master registry (or a single assembly document) back into
// assembly packages, over Expat, following the open elements with a stack.
#pragma once

#include <expat.h>

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"
#include "vexo/vexo_host_end.h"

namespace qo {
namespace deploy {
namespace handlers {

class XMLAssemblyParser {
 public:
  // The largest number of bytes handed to Expat in one call, where Expat
  // defers the reparse of a token that a chunk left unfinished.
  static constexpr vok::u32 kMaxParseSize = 2048;

  // Fills assemblies (one package per Assembly element, in document order,
  // each carrying the caller's reference) and name (the MasterRegistry's
  // Name, empty without one). Both must come in empty. 0x80DF0007 for a null
  // argument, 0x80DF0011 for a length of 0 or less, 0x80DF0009 when no Expat
  // parser can be made, 0x80DF000E for malformed XML or content the reader
  // refuses; on any failure both out-parameters are left empty.
  static HRESULT ParseMasterRegistry(const char* text, vok::i32 length,
                                     vok::Vector<IuxAssembly*>* assemblies, vok::WString* name);

  // How the text is cut into calls of XML_Parse.
  enum class Chunking {
    // kFixed where the linked Expat defers reparsing, else kGrowing.
    kForLinkedExpat,
    // kMaxParseSize bytes per call.
    kFixed,
    // kMaxParseSize bytes, or as many as Expat still holds unparsed, whichever
    // is more: an Expat that rescans an unfinished token on every call then
    // rescans each big token a logarithmic number of times, not once per
    // chunk.
    kGrowing,
    // The whole text in one call, as a yardstick for the others.
    kSingleBuffer,
  };

  struct FeedOptions {
    Chunking chunking = Chunking::kForLinkedExpat;
    // False asks an Expat that defers reparsing not to, so that an older
    // Expat's cost can be measured on a newer one.
    bool reparseDeferral = true;
  };

  struct FeedStats {
    vok::u32 calls = 0;         // calls of XML_Parse
    vok::u32 largestChunk = 0;  // bytes
    vok::u32 lastChunk = 0;     // bytes of the final call
    Chunking chunking = Chunking::kForLinkedExpat;  // the one used
  };

  // ParseMasterRegistry with the feeding chosen by the caller; stats may be
  // null.
  static HRESULT ParseMasterRegistry(const char* text, vok::i32 length,
                                     vok::Vector<IuxAssembly*>* assemblies, vok::WString* name,
                                     const FeedOptions& options, FeedStats* stats);

  // True when the linked Expat defers reparsing a token that is still
  // incomplete, the cure for its quadratic cost on big tokens fed in small
  // chunks: the function that switches it exists and accepts to switch it on.
  static bool ExpatDefersReparse();

  // Bytes of the next call, when left bytes remain to be fed and Expat holds
  // pending bytes fed before but not yet parsed.
  static vok::u32 NextChunkSize(Chunking chunking, vok::u32 left, vok::u32 pending);

  // The callbacks given to Expat; userData is the reader's pair of parser
  // handle and context. A failure of the reader stops the parser.
  static void XMLCALL StartElement(void* userData, const XML_Char* name,
                                   const XML_Char** attributes);
  static void XMLCALL EndElement(void* userData, const XML_Char* name);

 private:
  struct ParseContext;

  static void OnStartElement(ParseContext& context, const XML_Char* name,
                             const XML_Char** attributes);
  static void OnEndElement(ParseContext& context);
  static void StartAssembly(ParseContext& context, const XML_Char** attributes);
  // Custom metadata straight from ASCII 6-bit text; false for other text.
  static bool SetMetaDataFromAscii(ParseContext& context, const XML_Char* text);
  // NUL-terminated units in the context's scratch space, valid until the
  // next conversion.
  struct WideText {
    const vok::WChar* units;
    vok::u32 length;
  };
  // Attribute text (UTF-8 from Expat) as wide text: through the system's
  // multibyte conversion below format version 2, decoded as UTF-8 from 2 on.
  static WideText AttributeToWide(ParseContext& context, const XML_Char* text);
};

}  // namespace handlers
}  // namespace deploy
}  // namespace qo

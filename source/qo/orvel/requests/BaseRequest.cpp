/*
 * Keeps a request's context value and status sink, and supplies a default body for derived
 * requests that define none.
 */
#include "qo/orvel/requests/BaseRequest.h"

#include "qo/orvel/requests/VersionedSection.h"

namespace qo {
namespace orvel {
namespace requests {

BaseRequest::BaseRequest(vok::u32 contextValue, const vok::SmartPtr<IStatusWritable>& statusSink)
    : contextValue_(contextValue), statusSink_(statusSink) {}

BaseRequest::~BaseRequest() {}

vok::u32 BaseRequest::getContext() const { return contextValue_; }

// Covers the section header alone, since serialize writes no payload; override both together or
// the sizes disagree.
vok::u32 BaseRequest::serializationSize() const { return kSectionHeaderSize; }

void BaseRequest::serialize(unsigned char*& cursor, unsigned char const* end) const {
  WriteEmptySection(cursor, end, 0);
}

}  // namespace requests
}  // namespace orvel
}  // namespace qo

/*
 * Carries one connection GUID to the target. The size is computed from the same parts that
 * serialize writes, so a change to one must be made in the other.
 */
#include "qo/deploy/protocol/requests/ClientDeploymentConnectionRequest.h"

#include "qo/orvel/requests/VersionedSection.h"
#include "qo/vok/Serialize.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace requests {

ClientDeploymentConnectionRequest::ClientDeploymentConnectionRequest(const vok::Guid& connection)
    : BaseRequest(1, nullptr), connection_(connection) {}

ClientDeploymentConnectionRequest::~ClientDeploymentConnectionRequest() {}

_GUID ClientDeploymentConnectionRequest::getRequestType() const { return kConnectionId; }

vok::u32 ClientDeploymentConnectionRequest::serializationSize() const {
  // Two 6-byte section headers and the 16 bytes of the GUID: 2 * 6 + 16 = 28.
  return 2 * orvel::requests::kSectionHeaderSize + vok::SerializationSize<_GUID>();
}

void ClientDeploymentConnectionRequest::serialize(unsigned char*& cursor, unsigned char const* end) const {
  orvel::requests::CheckSectionRoom(cursor, end);
  orvel::requests::WriteEmptySection(cursor, end, 0);
  orvel::requests::VersionedSection section(cursor, end, 0);
  // The GUID goes in before finish(), so that it lies inside the section opened above.
  vok::Serialize(connection_, cursor, end);
  section.finish();
}

vok::u32 ClientDeploymentConnectionRequest::process() { return 0; }

}  // namespace requests
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

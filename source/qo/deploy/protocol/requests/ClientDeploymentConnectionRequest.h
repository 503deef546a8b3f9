// The request sent once when the host protocol connects. Body: an empty
// section, then a section (version 0) holding the connection GUID.
#pragma once

#include "qo/orvel/requests/BaseRequest.h"
#include "qo/vok/Guid.h"
#include "qo/vok/Types.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace requests {

// {35DECDA7-7997-4319-BB9E-6E9526A313D2}
constexpr _GUID kConnectionId = {0x35DECDA7u, 0x7997u, 0x4319u, {0xBB, 0x9E, 0x6E, 0x95, 0x26, 0xA3, 0x13, 0xD2}};

class ClientDeploymentConnectionRequest : public orvel::requests::BaseRequest {
 public:
  // Context 1, no status sink.
  explicit ClientDeploymentConnectionRequest(const vok::Guid& connection);
  ~ClientDeploymentConnectionRequest() override;

  _GUID getRequestType() const override;
  vok::u32 serializationSize() const override;  // 28
  void serialize(unsigned char*& cursor, unsigned char const* end) const override;
  vok::u32 process() override;  // 0: only ever sent

  const _GUID& getConnection() const { return connection_; }

 private:
  _GUID connection_;
};

}  // namespace requests
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

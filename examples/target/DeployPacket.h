// What a host-assembly request carries (the "DPLY" packet around the
// sender's payload, all big-endian) and the reply packet that goes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vexo/vexo_types.h"

namespace vexo_target {

struct DeployItem {
  _GUID handler{};
  uint32_t kind = 0;
  _GUID transaction{};
  std::string xml;
  std::string resource;
  // Set instead of resource by ParseDeployRequest: the bytes within the
  // body parsed, valid as long as it is.
  std::string_view lentResource;

  std::string_view resourceBytes() const {
    return lentResource.data() != nullptr ? lentResource : std::string_view(resource);
  }
  // The resource as bytes of one's own: moved out, or copied when lent.
  std::string takeResource();
};

// False when the request body holds no whole packet and payload. The
// resource is lent from the body, not copied.
bool ParseDeployRequest(std::string_view body, DeployItem& out);

// A reply: the 44-byte header with the result at 36, then the reply record
// (state at 44, data length at 64, data from 68). A negative result without
// data is the header alone.
std::string ReplyPacket(int32_t result, uint32_t replyState, const std::string& data);

// The payload's 16-byte big-endian form of a GUID.
std::string GuidBytes(const _GUID& g);

}  // namespace vexo_target

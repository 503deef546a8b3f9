// The request-protocol messages as the request processor sees them: type 1
// (request ids the client gave up) and type 4 (one request) come in, type 2
// (statuses) goes out. Integers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qo/vok/Guid.h"
#include "vexo/vexo_types.h"

namespace vexo_target {

struct Message {
  uint16_t type = 0;
  // Type 4.
  uint64_t requestId = 0;
  _GUID requestType{};
  // Within the bytes parsed: valid as long as they are.
  std::string_view body;
  // Type 1.
  std::vector<uint64_t> releasedIds;
};

// False when the bytes are not one whole message of a known type.
bool ParseMessage(std::string_view bytes, Message& out);

// What a status entry carries back for one request.
struct Answer {
  enum class Value { kNone, kRaw, kDouble };
  uint32_t status = 9;
  uint32_t code = 0;
  Value value = Value::kNone;
  std::string raw;
  double number = 0.0;
  // A block whose length runs past the end of the message.
  bool unreadable = false;
};

// A type-2 message with one status entry for the request.
std::string StatusMessage(uint64_t requestId, const Answer& answer);

// The connection GUID of a connection request's body.
bool ConnectionGuid(std::string_view body, _GUID& out);

using qo::vok::SameGuid;
std::string GuidText(const _GUID& g);

}  // namespace vexo_target

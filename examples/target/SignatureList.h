// The two lists of updated signatures on the wire, little-endian: the list
// the target reports (u32 count, then identity and signature per entry) and
// the identities whose entries the client drops (u32 count, then identities).
// A string is a u32 byte count and that many UTF-8 bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexo_target {

std::string EncodeSignatureList(const std::vector<std::pair<std::string, std::string>>& list);
// False when the bytes are not exactly one list.
bool DecodeSignatureList(const std::string& bytes,
                         std::vector<std::pair<std::string, std::string>>& list);
bool DecodeIdentityList(const std::string& bytes, std::vector<std::string>& identities);

}  // namespace vexo_target

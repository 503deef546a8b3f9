// What a deploy transaction does with a node.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace deploy {

enum class NodeState : vok::u32 {
  kUnchanged = 0,      // deployed, left as it is; never listed
  kInstall = 1,        // new, sent
  kUpdate = 2,         // deployed, sent again
  kRecordUpdate = 3,   // deployed, recorded without sending
  kRecordInstall = 4,  // new, recorded without sending
  kUninstall = 5       // deployed, nothing needs it any more
};

}  // namespace deploy
}  // namespace qo

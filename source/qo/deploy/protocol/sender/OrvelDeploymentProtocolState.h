// The state that every host protocol object of the process shares, for its
// own file and the test seam (OrvelDeploymentProtocolTestSeam.cpp) alone.
#pragma once

#include "qo/orvel/requests/netwriter/INetworkWriter.h"
#include "qo/vok/RelTime.h"
#include "qo/vok/SmartPtr.h"
#include "qo/vok/osdep/AtomicCounter.h"
#include "qo/vok/osdep/CriticalSection.h"

namespace qo {
namespace deploy {
namespace protocol {
namespace sender {

// The wait of Connect.
extern vok::RelTime k_DEFAULT_TIMEOUT;
// Made by the first object, released by the last; M_lock guards both.
extern vok::SmartPtr<orvel::requests::netwriter::INetworkWriter> M_netWriterPtr;
extern vok::osdep::AtomicCounter M_refCount;
extern vok::osdep::CriticalSection M_lock;

}  // namespace sender
}  // namespace protocol
}  // namespace deploy
}  // namespace qo

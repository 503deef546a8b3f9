/*
 * Discards every report, for callers such as BlockingSend that read the outcome from the status
 * readable instead.
 */
#include "qo/orvel/requests/StaticStatusWritable.h"

namespace qo {
namespace orvel {
namespace requests {

void StaticStatusWritable::setStatus(ConnectionStatus, vok::u32, const vok::WString&) {}

void StaticStatusWritable::setProgress(const vok::WString&, vok::u32, vok::u32, const vok::WString&, vok::u32,
                                       vok::u32) {}

void StaticStatusWritable::setReturnValue(const VarData&) {}

// Constant, as the sink keeps no state that could show a request abandoned.
bool StaticStatusWritable::isRequestDead() { return false; }

}  // namespace requests
}  // namespace orvel
}  // namespace qo

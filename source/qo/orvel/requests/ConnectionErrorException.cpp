/*
 * Carries a failed request's signed code to the catcher, beside the source position handed to the
 * base exception.
 */
#include "qo/orvel/requests/ConnectionErrorException.h"

namespace qo {
namespace orvel {
namespace requests {

ConnectionErrorException::ConnectionErrorException(const char* file, vok::u32 line, vok::i32 code)
    : Exception(file, line), code_(code) {}

ConnectionErrorException::~ConnectionErrorException() {}

}  // namespace requests
}  // namespace orvel
}  // namespace qo

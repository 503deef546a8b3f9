/*
 * Sets up a caller's output stream for floating-point text. The narrow and wide overloads share
 * one template for each job, and the settings stay on the stream for later output.
 */
#include "qo/vok/osdep/FloatToString.h"

#include <iomanip>
#include <locale>

#include "qo/vok/Exception.h"

namespace qo {
namespace vok {
namespace osdep {

namespace {

const char* const kFile = "qo/vok/osdep/FloatToString";
const u32 kLineNegativePrecision = 51;

template <class CharT>
void Imbue(const char* localeName, std::basic_ostream<CharT>& stream) {
  // basic_ios::imbue passes the locale on to the stream buffer.
  stream.imbue(localeName == nullptr ? std::locale() : std::locale(localeName));
}

template <class CharT>
void Prepare(const char* localeName, bool scientific, i32 precision,
             std::basic_ostream<CharT>& stream) {
  // Checked before the stream is touched, so a negative precision leaves it unchanged.
  if (precision < 0) exception::Throw<exception::UnableToConvert>(kFile, kLineNegativePrecision);
  Imbue(localeName, stream);
  // The floatfield mask clears the opposite flag first; with both set the stream would write
  // hexadecimal floating point.
  stream.setf(scientific ? std::ios_base::scientific : std::ios_base::fixed,
              std::ios_base::floatfield);
  // In both notations this counts digits after the point: with 2, 3.14159 gives 3.14 or 3.14e+00.
  stream << std::setprecision(precision);
}

}  // namespace

void ImbueStream(const char* localeName, std::ostream& stream) { Imbue(localeName, stream); }
void ImbueStream(const char* localeName, std::wostream& stream) { Imbue(localeName, stream); }

void PrepareFloatStream(const char* localeName, bool scientific, i32 precision,
                        std::ostream& stream) {
  Prepare(localeName, scientific, precision, stream);
}
void PrepareFloatStream(const char* localeName, bool scientific, i32 precision,
                        std::wostream& stream) {
  Prepare(localeName, scientific, precision, stream);
}

}  // namespace osdep
}  // namespace vok
}  // namespace qo

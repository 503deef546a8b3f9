// Walks a narrow text piece by piece between delimiter characters. A caller
// takes start = tokenStart(), calls nextToken(), and the piece is the offset
// start with the length tokenStart() - 1 - start. With keepEmpty, empty pieces
// between adjacent delimiters and after a final one count too.
#pragma once

#include "qo/vok/Types.h"

namespace qo {
namespace vok {

template <class StringT>
class Tokenizer {
 public:
  Tokenizer(const StringT& text, const StringT& delimiters, bool keepEmpty)
      : text_(text), delimiters_(delimiters), position_(0), length_(text.length()),
        keepEmpty_(keepEmpty) {
    skipDelimiters();
  }
  virtual ~Tokenizer() {}

  bool hasMoreTokens() const { return keepEmpty_ ? position_ <= length_ : position_ < length_; }
  u32 tokenStart() const { return position_; }

  void nextToken() {
    while (position_ < length_ && !isDelimiter(text_[position_])) ++position_;
    ++position_;
    skipDelimiters();
  }

 private:
  bool isDelimiter(typename StringT::value_type c) const {
    return delimiters_.find(c) != StringT::npos;
  }
  void skipDelimiters() {
    if (keepEmpty_) return;
    while (position_ < length_ && isDelimiter(text_[position_])) ++position_;
  }

  StringT text_;
  StringT delimiters_;
  u32 position_;
  u32 length_;
  bool keepEmpty_;
};

}  // namespace vok
}  // namespace qo

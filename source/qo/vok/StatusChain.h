// The status out-parameter of the socket layer, the interface loader and the
// networking core loaded at run time: a result code (negative: failure), an
// optional wide message and an optional list of further statuses. The three
// fields, in this order, are the layout agreed with that core. A chain owns
// its message and its list; copies never share them.
#pragma once

#include "qo/vok/StringBase.h"
#include "qo/vok/Types.h"
#include "qo/vok/Vector.h"

namespace qo {
namespace vok {

class StatusChain {
 public:
  static constexpr i32 kInitialCode = static_cast<i32>(0x80004005u);  // E_FAIL

  // One further status: {i32 code; owned message or null}.
  class Detail {
   public:
    // The message is a copy of text; null leaves none.
    explicit Detail(i32 code = 0, const WString* text = nullptr);
    Detail(const Detail& other);
    Detail& operator=(const Detail& other);
    ~Detail();

    const WString* getMessage() const { return message_; }

    i32 code;

   private:
    WString* message_;
  };
  typedef Vector<Detail> DetailList;

  StatusChain();
  StatusChain(const StatusChain& other);
  // Code, message and a copy of the detail list; a chain assigned to itself
  // stays as it is.
  StatusChain& operator=(const StatusChain& other);
  ~StatusChain();

  void clearMessage();
  // A new message holding a copy of text, or empty for null.
  void setMessage(const WString* text);
  void assignCodeAndMessage(const StatusChain& other);
  void clearDetail();
  // The list, created empty when there is none.
  DetailList& ensureDetail();
  // Appends a further status with a copy of text (null: no message).
  void appendDetail(i32 code, const WString* text);

  // Null when there is none.
  const WString* getMessage() const { return message_; }
  const DetailList* getDetail() const { return detail_; }

  i32 code;

 private:
  WString* message_;
  DetailList* detail_;
};

}  // namespace vok
}  // namespace qo

// What a bridge call answers: the operation's value, or why there is none.
#pragma once

#include <functional>
#include <string>

#include "app/core/base/result.h"
#include "native/bridge_table.h"

namespace vexo::ui::bridge {

using namespace vexo::bridge;  // the records are the bridge's own, made from the same table

struct BridgeError {
  enum class Kind {
    State,    // used before NativeLib::init, a second init, a library out of sync
    Failure,  // the operation's own failure text, unchanged
    Panic,    // the library failed while reading the arguments or running the operation
    Format,   // the answer is no envelope of the operation (a text that is not UTF-8, ...)
    General,  // an error envelope from an operation that has no failure text
  };
  Kind kind = Kind::General;
  std::string text;

  bool operator==(const BridgeError&) const = default;
};

/// The answer of operation `Id`.
template <OpId Id>
using Reply = Result<typename Operation<Id>::Value, BridgeError>;

/// The continuation of an asynchronous operation; called once, on the UI thread.
template <OpId Id>
using ReplyDone = std::function<void(Reply<Id>)>;

}  // namespace vexo::ui::bridge

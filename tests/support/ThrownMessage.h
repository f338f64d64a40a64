#pragma once
// The message of the Exception a call raises, for tests that compare the user's text.

#include <functional>
#include <string>

#include "core/Exceptions.h"

namespace testexc {

// Empty when f returns normally; anything other than an Exception passes through.
inline std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return "";
}

}  // namespace testexc

// Mesa's OpenGL driver, loaded and unloaded at run time, keeps allocations the leak
// checker cannot trace to any module once it is gone. What is allocated while an
// UncheckedLeaks lives is left out of the leak report (nothing changes in a build
// without the address sanitizer). Tests that use SDL's opengl renderer hold one.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace testsupport {

class UncheckedLeaks {
 public:
#if defined(__SANITIZE_ADDRESS__)
  UncheckedLeaks() { __lsan_disable(); }
  ~UncheckedLeaks() { __lsan_enable(); }
#else
  // User-provided, so that a holder is not an unused variable.
  UncheckedLeaks() {}   // NOLINT(modernize-use-equals-default)
  ~UncheckedLeaks() {}  // NOLINT(modernize-use-equals-default)
#endif
  UncheckedLeaks(const UncheckedLeaks&) = delete;
  UncheckedLeaks& operator=(const UncheckedLeaks&) = delete;
};

}  // namespace testsupport

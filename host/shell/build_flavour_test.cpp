/*
 * Makes is_test_build() true for the executable that links this definition.
 */
#include "build_flavour.h"
namespace marivane::shell {
bool is_test_build() { return true; }
}  // namespace marivane::shell

/*
 * Makes is_test_build() false for the executable that links this definition.
 */
#include "build_flavour.h"
namespace marivane::shell {
bool is_test_build() { return false; }
}  // namespace marivane::shell

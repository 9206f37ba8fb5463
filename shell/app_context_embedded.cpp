// The agent's context over the UI bundle compiled into this executable.
#include "app_context.h"

namespace marivane::shell {

AppContext create_app_context() { return create_app_context(embedded_assets()); }

}  // namespace marivane::shell

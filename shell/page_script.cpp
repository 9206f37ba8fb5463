/*
 * Wraps the script text in a function called at once with the transport expression as `transport`.
 */
#include "page_script.h"

#include "page_script_text.h"

namespace marivane::shell {

std::string page_script(std::string_view transport_js) {
    std::string script = "(function (transport) {\n";
    script += kPageScriptText;
    script += "\n})(";
    script += transport_js;
    script += ");\n";
    return script;
}

}  // namespace marivane::shell

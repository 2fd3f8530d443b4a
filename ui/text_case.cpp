/*
 * Forwards to the platform text helper, which does all the work.
 */
#include "ui/text_case.h"

#include "platform/text.h"

namespace tessvane::ui {

std::string capitaliseFirst(std::string_view input) { return text::upperCaseFirst(input); }

}  // namespace tessvane::ui

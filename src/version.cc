/*
 * Joins the fixed number and the build label into Version.
 */
#include "version.h"

#include "version_label.h"

namespace quorbel {

const std::string Version = std::string("0.1") + QUORBEL_BUILD_LABEL;

}  // namespace quorbel

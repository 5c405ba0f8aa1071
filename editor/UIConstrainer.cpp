#include "editor/UIConstrainer.h"

namespace QV {

UIConstrainer::~UIConstrainer() = default;

} // namespace QV

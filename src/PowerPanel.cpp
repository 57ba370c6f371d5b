#include "src/PowerPanel.h"

namespace corvane {

// Reading formatters.

// Power model.

// Panel.

}  // namespace corvane

// The run's one procedure.
#pragma once

namespace kov {

class Run;

// Runs the procedure from its reset to its end; a quit unwinds it (RunQuit).
void koviltra(Run& run);

}  // namespace kov

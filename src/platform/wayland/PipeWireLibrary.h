#pragma once

/// Initialises libpipewire once per process, from whichever thread first needs it.
void EnsurePipeWireInitialised();

#pragma once
// The parameter window: its stored description and its event handling.
#include "procedure/export_state.h"

namespace plema {

constexpr const char* kParameterWindow = "PLEMA$PLEMA001";

// Stores the window's description under kParameterWindow (once per process).
void StoreParameterWindow();

// Redisplays every control unless the window is in accept-all mode, and then
// clears ForceRefresh.
void RefreshWindow(ExportState& s);
void InitializeWindow(ExportState& s);

// Reads the trace setting "Visualizar DLL PLEMA" into LOC:VISUALIZAR: its
// number's low 8 bits.
void ReadTraceSetting(ExportState& s);

// Runs the window's event loop until the window closes: validates the period,
// offers the period browser, and on "Aceptar" runs the export once.
void RunWindow(ExportState& s);

}  // namespace plema

#pragma once
// The readings of the process's runs, counted so that a write of the journal
// can take its turn between them (WritingTurn, writing_turn.h). A run's
// reading is its state (its snapshot), from the moment it is taken until it
// ends. Internal to the host library.

namespace hostapp {

// A reading begins: waits while a write holds its turn and, for the first
// reading of a run (`new_run`), also while one waits for it, so that a
// write is never kept waiting by runs that start after it.
void reading_begins(bool new_run);
// The reading that the calling thread began has ended.
void reading_ends();

}  // namespace hostapp

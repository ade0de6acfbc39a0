#pragma once
// The one JSON document a command run with --json prints on standard output,
// whatever the outcome: the command's own report when it gets that far, else
// (a refusal, a wrong value found after parsing, a failure, a signal) an
// object that says how it ended. Safe from any thread: the first document
// printed is the only one.
#include <string>

#include "hostapp/lib/json.h"
#include "hostapp/run/interruption.h"

namespace hostapp::cli {

// Prints `document` as the command's one document and answers true, unless
// one was printed already (then prints nothing and answers false).
bool print_json(const Json& document);

// Takes the place of the one document for a report the command writes
// itself as it goes; false when one was printed already.
bool claim_json();

// An outcome that no report of the command describes: {"outcome": ...,
// "exit_status": ..., "message": ...}.
Json outcome_json(const std::string& outcome, int exit_status, const std::string& message);

// The end that a signal gave the command: outcome "interrupted", its exit
// status and line, and the signal's name.
Json interrupted_json(const run::Interruption& i);

// A time in seconds, to the millisecond.
Json json_seconds(double seconds);

}  // namespace hostapp::cli

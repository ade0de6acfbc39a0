#pragma once
// The plema program's commands: one constant table, a row a command, each
// row written in the command's own file (PLEMA_COMMAND) and gathered by the
// linker, so that the table is there before main() and before any of the
// program's start-up: the program's first code reads a command's traits
// from it. main() parses the command line and runs the one chosen. A
// command's run function returns the exit status: 0 success, 1 the work
// failed (a message said why), 2 a wrong command line.
#include <functional>
#include <span>
#include <string_view>

#include <CLI/CLI.hpp>

#include "hostapp/run/outcome.h"

namespace hostapp::cli {

// A command ends as a run does: with the run layer's exit statuses, and by
// throwing its two failures (outcome.h), which main() prints.
using hostapp::run::CommandFailure;
using hostapp::run::kExitFailed;
using hostapp::run::kExitOk;
using hostapp::run::kExitUsage;
using hostapp::run::UsageError;

// Whether a command writes interface files. One that does is ended by a
// signal, from the process's first moment, with the line that says what
// became of each file (hostapp/run/interruption.h).
enum class Files { None, Exports };

// Whether a command takes --json, which makes each of its outcomes one JSON
// object on standard output: a refused line and a failure (Outcome), and
// also a signal's end, before the command has set up anything of its own
// (OutcomeAndSignals). A command that reads only takes the signals just
// when --json asks for the object; without it a signal ends it as it ends
// any program.
enum class JsonOption { None, Outcome, OutcomeAndSignals };

// Called with the command's subcommand to add its options; returns the
// function that runs the command once the line is parsed.
using Setup = std::function<int()> (*)(CLI::App& sub);

// A row of the table. Every field is given: a command cannot be added
// without saying what it writes and whether it speaks JSON.
struct Command {
  constexpr Command(const char* name_, const char* description_, Files files_, JsonOption json_, Setup setup_)
      : name(name_), description(description_), files(files_), json(json_), setup(setup_) {}
  const char* name;
  const char* description;
  Files files;
  JsonOption json;
  Setup setup;
};

// Defines a command's row, in the command's own file at namespace scope:
// `PLEMA_COMMAND command{"name", "what it does", Files::..., JsonOption::...,
// [](CLI::App& sub) -> std::function<int()> {...}};`. The rows lie end to
// end, as in an array: each keeps its type's own alignment, which the
// compiler would otherwise raise for a large object.
#define PLEMA_COMMAND                                                                            \
  [[gnu::used, gnu::section("plema_commands"), gnu::aligned(alignof(::hostapp::cli::Command))]] \
  constinit const ::hostapp::cli::Command

// The table, in the order the commands' files are linked. Safe to read from
// the process's first code on (constant data of the program).
std::span<const Command> commands();

// The row of the command named `name`; nullptr when there is none.
const Command* find_command(std::string_view name);

// A word as the shell reads it back: quoted unless it is plain.
std::string shell_word(const std::string& s);

}  // namespace hostapp::cli

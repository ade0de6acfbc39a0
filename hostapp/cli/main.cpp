// plema: the stand-in host. Parses the command line and runs one command.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <utility>
#include <memory>
#include <vector>

#include <unistd.h>

#include "hostapp/cli/commands.h"
#include "hostapp/cli/json_output.h"
#include "hostapp/cli/version.h"
#include "hostapp/db/connection.h"
#include "hostapp/journal/shape.h"
#include "hostapp/lib/translate.h"
#include "hostapp/run/interruption.h"
#include "hostapp/run/module_loader.h"
#include "hostapp/run/outcome.h"
#include "platform/file_names.h"

namespace hostapp::cli {

namespace {

// Every text of the command line and the environment that may name the
// database (a word, the value of a --name=value word, PLEMA_DB): whatever
// plema prints shows them without their secrets.
std::vector<std::string>& database_names() {
  static std::vector<std::string> names;
  return names;
}

void note_database_names(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    database_names().push_back(word);
    if (word.starts_with("--") && word.find('=') != std::string::npos)
      database_names().push_back(word.substr(word.find('=') + 1));
  }
  if (const char* db = std::getenv("PLEMA_DB")) database_names().emplace_back(db);
}

std::string masked(std::string text) {
  for (const std::string& name : database_names()) text = hostapp::without_database_secrets(std::move(text), name);
  return text;
}

// The usage line of the program: its commands.
void print_usage() {
  std::cerr << "usage: plema {";
  bool first = true;
  for (auto& entry : commands()) {
    std::cerr << (first ? "" : "|") << entry.name;
    first = false;
  }
  std::cerr << "} [options]   (plema COMMAND --help for details)\n";
}

// The name among `names` a mistyped `word` most likely meant: at most two
// letters away (one for a short word), else "".
std::string closest(std::string_view word, const std::vector<std::string>& names) {
  std::string best;
  std::size_t best_distance = word.size() <= 4 ? 2 : 3;
  for (const std::string& name : names) {
    std::vector<std::size_t> row(name.size() + 1);
    for (std::size_t j = 0; j <= name.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= word.size(); ++i) {
      std::size_t diagonal = row[0];
      row[0] = i;
      for (std::size_t j = 1; j <= name.size(); ++j) {
        const std::size_t above = row[j];
        row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (word[i - 1] == name[j - 1] ? 0 : 1)});
        diagonal = above;
      }
    }
    if (row[name.size()] < best_distance) {
      best_distance = row[name.size()];
      best = name;
    }
  }
  return best;
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (auto& entry : commands()) names.push_back(entry.name);
  return names;
}

// The first word of the line that is an option `sub` does not take, and the
// option it most likely meant ("" when none is near).
std::pair<std::string, std::string> unknown_option(CLI::App& sub, int argc, char** argv) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : sub.get_options())
    for (const std::string& name : opt->get_lnames()) names.push_back("--" + name);
  for (int i = 2; i < argc; ++i) {
    std::string word = argv[i];
    if (!word.starts_with("--")) continue;
    word = word.substr(0, word.find('='));
    if (std::find(names.begin(), names.end(), word) == names.end()) return {word, closest(word, names)};
  }
  return {};
}

bool is_command(std::string_view word) { return find_command(word) != nullptr; }

// The one place that looks for --json: among the words after the command.
bool json_given(int argc, char** argv) {
  return std::find(argv + 2, argv + argc, std::string_view("--json")) != argv + argc;
}

// The row of the line's command, before anything is parsed; nullptr when
// the first word is no command.
const Command* line_command(int argc, char** argv) { return argc > 1 ? find_command(argv[1]) : nullptr; }

// With --json, the command's every outcome is one JSON object.
bool json_asked(const Command* c, int argc, char** argv) {
  return c && c->json != JsonOption::None && json_given(argc, argv);
}

// A command that writes exports takes the signals always; one that reads
// only, when it is to tell a signal's end in JSON.
bool takes_signals(const Command* c, int argc, char** argv) {
  return c && (c->files == Files::Exports || (c->json == JsonOption::OutcomeAndSignals && json_asked(c, argc, argv)));
}

// The very first code of the process, before the libraries' own start-up
// (an entry of .preinit_array): a signal from now on waits for the watcher
// instead of ending the process without a word.
void hold_signals_first(int argc, char** argv, char**) {
  if (takes_signals(line_command(argc, argv), argc, argv)) hostapp::run::hold_signals();
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const hold_first)(int, char**, char**) = hold_signals_first;

// What a line that could not be read says, when no option was unknown: a
// word that belongs to no option is named first (a value typed without its
// option makes a required option look missing), and a missing --db names
// the environment variable that can give it too.
std::string parse_failure(CLI::App& sub, const CLI::ParseError& e) {
  if (const std::vector<std::string> stray = sub.remaining(); !stray.empty())
    return "unexpected " + stray.front() + ": every value follows the option it belongs to (--year 2026)";
  std::string what = e.what();
  if (what.starts_with("--db is required")) what = "--db is required: give --db DB, or set PLEMA_DB";
  return what;
}

bool is_program_option(std::string_view word) {
  return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// Options given before the command belong to it: says so with the line as
// it should be typed. Returns false when the line does not start that way.
bool options_before_command(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '-' || is_program_option(argv[1])) return false;
  int command = 1;
  while (command < argc && !is_command(argv[command])) ++command;
  if (command == argc) {
    std::cerr << masked("plema: no command given before " + std::string(argv[1])) << "\n";
    print_usage();
    return true;
  }
  std::string line = std::string("plema ") + argv[command];
  for (int i = 1; i < argc; ++i)
    if (i != command) line += " " + shell_word(argv[i]);
  std::cerr << masked("plema: options go after the command: " + line) << "\n";
  print_usage();
  return true;
}

// Standard output that could not take all that a command printed (a full
// disk, /dev/full, a closed pipe) is a failure too, whatever the command
// answered: said on standard error, exit status 1.
int with_standard_output_checked(int status) {
  errno = 0;
  std::cout.flush();
  const bool flushed = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
  int err = errno;
  const bool closed = std::fclose(stdout) == 0;
  if (flushed && !closed) err = errno;
  if (flushed && closed) return status;
  std::fprintf(stderr, "plema: cannot write standard output: %s\n",
               err != 0 ? std::strerror(err) : "what the command printed did not all reach it");
  return status == kExitOk ? kExitFailed : status;
}

// plema speaks the language LANGUAGE, LC_ALL, LC_MESSAGES and LANG choose,
// from the catalog in share/locale beside the program's bin/ (the build
// tree's, or /usr/share/locale installed). Only the messages follow the
// environment: numbers are read and written as in the C locale whatever it
// says (the module's amounts, the journal's values), and a byte is
// classified as in the C locale (a letter of the file is upper-cased the
// same everywhere); the character set is UTF-8, the module's own, in which
// the system's reasons (strerror) come too.
void speak_the_users_language() {
  std::setlocale(LC_MESSAGES, "");
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::filesystem::path catalogs =
      (std::filesystem::path(hostapp::beside_program("..")) / "share" / "locale").lexically_normal();
  bindtextdomain(hostapp::kTextDomain, catalogs.c_str());
  bind_textdomain_codeset(hostapp::kTextDomain, "UTF-8");
  textdomain(hostapp::kTextDomain);
}

// The run layer's warnings, printed after the command's name.
void tell_warnings_as(std::string name) {
  hostapp::run::set_warning_teller([name = std::move(name)](const std::string& warning) {
    std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), warning.c_str());
  });
}

int run_command(int argc, char** argv) {
  platform::hold_standard_streams();   // before anything opens a file
  note_database_names(argc, argv);
  hostapp::journal::tell_upgrades([](const std::string& note) { std::cerr << "note: " << note << "\n"; });
  const Command* command = line_command(argc, argv);
  const bool json = json_asked(command, argc, argv);
  tell_warnings_as("plema");
  // The run layer tells the signal's line; the program writes it, whole
  // and over a progress bar, right before the process ends.
  hostapp::run::set_signal_teller([](const std::string& line) {
    const std::string text = (isatty(STDERR_FILENO) ? "\r\033[K" : "") + line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  });
  if (takes_signals(command, argc, argv)) {
    hostapp::run::watch_signals([json](hostapp::run::Interruption& i) {
      if (!json) return;
      print_json(interrupted_json(i));
    });
  }
  CLI::App app{"PLEMA: exports a payroll voucher to the ERP's fixed-width interface file"};
  app.require_subcommand(1, 1);
  // A single-value option given twice takes the last: a script can override
  // what an earlier part of the line set.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
    return masked(CLI::FailureMessage::simple(failed, e));
  });
  app.set_version_flag("-V,--version", version_text, "print the versions of plema and its libraries");
  std::map<CLI::App*, std::function<int()>> runs;
  for (const Command& c : commands()) {
    CLI::App* sub = app.add_subcommand(c.name, hostapp::_(c.description));
    runs[sub] = c.setup(*sub);
  }
  // A first word that is no option and no command would be reported as a
  // missing command: name it instead.
  if (argc > 1 && argv[1][0] != '-' && !is_command(argv[1])) {
    const std::string near = closest(argv[1], command_names());
    std::cerr << masked("plema: unknown command " + std::string(argv[1])) << (near.empty() ? "" : ": did you mean " + near + "?")
              << "\n";
    print_usage();
    return kExitUsage;
  }
  if (options_before_command(argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what();
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    CLI::App* sub = argc > 1 && is_command(argv[1]) ? app.get_subcommand(argv[1]) : nullptr;
    if (!sub) {
      app.exit(e);
      print_usage();
      return kExitUsage;
    }
    // One line that says what is wrong, then the command's own usage hint.
    const auto [unknown, near] = unknown_option(*sub, argc, argv);
    const std::string what = !unknown.empty() ? "unknown option " + unknown + (near.empty() ? "" : ": did you mean " + near + "?")
                                              : parse_failure(*sub, e);
    // The line could not be read, but it asked for JSON: say so in JSON too.
    if (json) print_json(outcome_json("usage error", kExitUsage, masked(what)));
    std::cerr << "plema " << sub->get_name() << ": " << masked(what) << "\n"
              << "usage: plema " << sub->get_name() << " [options]   (plema " << sub->get_name()
              << " --help for details)\n";
    return kExitUsage;
  }
  for (auto& [sub, run] : runs) {
    if (!sub->parsed()) continue;
    tell_warnings_as("plema " + sub->get_name());
    try {
      return run();
    } catch (const UsageError& e) {
      if (json) print_json(outcome_json("usage error", kExitUsage, masked(e.what())));
      std::cerr << "plema " << sub->get_name() << ": " << masked(e.what()) << "\n"
                << "usage: plema " << sub->get_name() << " [options]   (plema " << sub->get_name()
                << " --help for details)\n";
      return kExitUsage;
    } catch (const std::exception& e) {   // CommandFailure, or what a library threw
      if (json) print_json(outcome_json("failed", kExitFailed, masked(e.what())));
      std::cerr << "plema " << sub->get_name() << ": " << masked(e.what()) << "\n";
      return kExitFailed;
    }
  }
  return kExitUsage;
}

}  // namespace

}  // namespace hostapp::cli

int main(int argc, char** argv) {
  using namespace hostapp::cli;
  speak_the_users_language();
  return with_standard_output_checked(run_command(argc, argv));
}

/*
 * Plays the user who copies the suggested command: runs the demo, finds the command in its output,
 * splits it into words, redirects its output file, runs it and measures the lines written.
 */
#include "hostapp/cli/support/demo_export.h"

#include <regex>

#include "support/file_lines.h"

namespace plema_test {
namespace {

// The words of a command line as a shell reads them: blanks part them;
// single quotes keep blanks, and '\'' stands for a quote.
std::vector<std::string> shell_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  // in_word is kept apart from the word's text so that '' still yields an empty argument. It stays
  // set after a closing quote, so 'it'\''s' comes out as the one word it's.
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\'') quoted = false; else word += c;
    } else if (c == '\'') {
      quoted = in_word = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      in_word = true;
    } else if (c == ' ') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace

DemoAndExport demo_and_export(const std::vector<std::string>& demo_args, const std::string& out) {
  DemoAndExport r;
  r.demo = run_plema(demo_args);
  if (r.demo.status != 0) return r;
  std::smatch expected, command;
  if (std::regex_search(r.demo.out, expected, std::regex(R"(expected +(\d+) lines)")))
    r.announced_lines = std::stol(expected[1]);
  // The capture starts after the program's name, which run_plema() does not take. Without a
  // suggestion the export's fields keep their defaults.
  if (!std::regex_search(r.demo.out, command, std::regex(R"(\n +plema (export [^\n]+))"))) return r;
  r.suggested = command[1];

  std::vector<std::string> args = shell_words(r.suggested);
  // Replaces the word after --out; stopping one short keeps i + 1 in range.
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--out") args[i + 1] = out;
  r.exported = run_plema(args);
  for (const std::string& line : lines_of(out)) {
    ++r.lines;
    if (line.size() != 247) ++r.malformed_lines;   // or not ended by CR LF
  }
  return r;
}

}  // namespace plema_test

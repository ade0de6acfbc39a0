// plema verify FILE [--json] [--strict]: checks an interface file before it
// is loaded.
#include <cstdio>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/verify/verify.h"

namespace hostapp::cli {
namespace {

struct Options {
  std::string file;
  bool json = false;
  bool strict = false;
};

const Registration registration{
    "verify",
    "check an interface file line by line and sum it up per document before it goes to the ERP "
    "(exit 0 sound, 1 malformed or unreadable)",
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<Options>();
      sub.add_option("FILE", o->file, "the interface file to check")->required();
      sub.add_flag("--json", o->json, "print the report as one JSON document");
      sub.add_flag("--strict", o->strict, "a warning makes the file fail as an error does (exit 1)");
      sub.footer(
          "The table of document parts is printed as the file is read, then the problems found "
          "(the first 1000, in line order) and a summary line. An empty file, or one without "
          "detail lines, is a warning.");
      return [o] {
        const auto report = o->json ? json_report(o->file, stdout) : text_report(o->file, stdout);
        std::string error;
        const auto found = verify_file(o->file, 0, *report, &error);
        if (!found) {
          report->fail(error);
          throw CommandFailure("cannot read " + o->file + ": " + error +
                               " (check the path and its permissions)");
        }
        report->finish(*found);
        const bool failed = !found->sound() || (o->strict && found->warnings > 0);
        return failed ? kExitFailed : kExitOk;
      };
    }};

}  // namespace
}  // namespace hostapp::cli

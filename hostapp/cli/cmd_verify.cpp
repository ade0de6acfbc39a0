// plema verify FILE [--json]: checks an interface file before it is loaded.
#include <iostream>
#include <memory>

#include "hostapp/cli/commands.h"
#include "hostapp/verify/verify.h"

namespace hostapp::cli {
namespace {

struct Options {
  std::string file;
  bool json = false;
};

const Registration registration{
    "verify",
    "check an interface file line by line and sum it up per document before it goes to the ERP "
    "(exit 0 sound, 1 malformed or unreadable)",
    [](CLI::App& sub) -> std::function<int()> {
      auto o = std::make_shared<Options>();
      sub.add_option("FILE", o->file, "the interface file to check")->required();
      sub.add_flag("--json", o->json, "print the report as one JSON document");
      return [o] {
        VerifyReport report;
        try {
          report = verify_file(o->file, 0);
        } catch (const UnreadableFile& e) {
          throw CommandFailure("cannot read " + o->file + ": " + e.what() +
                               " (check the path and its permissions)");
        }
        std::cout << (o->json ? report_json(report) : report_text(report));
        return report.sound() ? kExitOk : kExitFailed;
      };
    }};

}  // namespace
}  // namespace hostapp::cli

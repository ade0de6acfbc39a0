#include "export/arc.h"

#include <filesystem>
#include <memory>
#include <string>

#include "export/trace.h"
#include "platform/linefile.h"
#include "platform/message.h"
#include "platform/text.h"

namespace plema {
namespace {

struct ARCInstance {
  platform::LineFile file{kLineWidth};
  char LINE1[kLineWidth];
};

thread_local std::unique_ptr<ARCInstance> arc;

ARCInstance& ARC() {
  if (!arc) SetupARC();
  return *arc;
}

bool Stop(std::string_view what, const platform::LineFile& f, const std::string& reason) {
  std::string text = "No se pudo ";
  text += what;
  text += " el archivo de salida ";
  text += f.name();
  text += ": ";
  text += reason;
  platform::stop(text);
  return false;
}

bool Exists(const std::string& name) {
  std::error_code ec;
  return std::filesystem::exists(name, ec);
}

}  // namespace

void SetupARC() {
  arc = std::make_unique<ARCInstance>();
  std::memset(arc->LINE1, ' ', kLineWidth);
}

bool ARCIsSetUp() { return arc != nullptr; }

bool PrepareARC() {
  platform::LineFile& file = ARC().file;
  file.discard();
  file.set_name(std::string(platform::clip(vordal::GLO.INPUT.get())));
  const bool erase = platform::equal(vordal::GLO.BORRA.get(), "S");
  // GLO.INPUT and GLO.BORRA are one for the whole process: a host that runs
  // several windows at once lets one window at a time fill them, and lets
  // the next one in on this notice. Nothing of the run may read them after it.
  vordal::FileNameTaken();

  // Erasing starts the file anew; the old content stays under the name until
  // the file is closed complete. Neither touches a file another export holds.
  bool ok;
  if (erase)
    ok = file.create() || Stop("crear", file, file.error());
  else if (file.open(platform::kReadWriteDenyWrite))
    ok = true;
  else if (Exists(file.name()))
    ok = Stop("abrir", file, file.error());
  else   // no file yet: the run makes it
    ok = file.create() || Stop("crear", file, file.error());
  if (ok && !file.warning().empty())
    platform::message(file.warning(), "", platform::Icon::Exclamation);
  return ok;
}

bool grab_arc(RunState& s) {
  ARCInstance& a = ARC();
  std::memcpy(a.LINE1, s.RTX.data(), kLineWidth);
  if (s.LOC.VISUALIZAR)
    (TraceLine() << " grab_arc arc:Record " << std::string_view(a.LINE1, kLineWidth)).write();
  s.RTX.clear();
  if (platform::is_blank({a.LINE1, kLineWidth})) return true;
  if (a.file.append(a.LINE1)) return true;
  return Stop("escribir", a.file, a.file.error());
}

bool CloseARC(bool report) {
  platform::LineFile& file = ARC().file;
  // A run that failed publishes nothing: the file keeps its old content.
  if (!report) {
    file.discard();
    return true;
  }
  if (!file.close()) return Stop("cerrar", file, file.error());
  // Published: what failed after the rename is told, and the run goes on.
  if (!file.warning().empty()) platform::message(file.warning(), "", platform::Icon::Exclamation);
  return true;
}

}  // namespace plema

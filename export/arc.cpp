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
  file.close();
  file.set_name(std::string(platform::clip(vordal::GLO.INPUT.get())));

  // A file made by create() is open and locked like one opened for the run.
  // Neither remove() nor create() touches a file that another export holds.
  if (platform::equal(vordal::GLO.BORRA.get(), "S")) {
    file.remove();
    return file.create() || Stop("crear", file, file.error());
  }
  if (file.open(platform::kReadWriteDenyWrite)) return true;
  if (Exists(file.name())) return Stop("abrir", file, file.error());
  // No file yet: the run makes it.
  return file.create() || Stop("crear", file, file.error());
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
  if (file.close() || !report) return true;
  return Stop("cerrar", file, file.error());
}

}  // namespace plema
